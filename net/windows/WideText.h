#pragma once

// Between Windows' UTF-16 and the UTF-8 that the rest of the program speaks.

#include <string>
#include <string_view>

namespace obrindel {

// `text` (zero-terminated, or null) as UTF-8.
std::string Utf8(const wchar_t* text);
// `text` (UTF-8) as UTF-16; what is not UTF-8 becomes U+FFFD.
std::wstring Wide(std::string_view text);

}  // namespace obrindel
