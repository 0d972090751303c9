#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace obrindel {

// Decodes the UTF-8 sequence that starts at text[i] and moves i past it. Returns nothing, and
// leaves i where it was, when the bytes there are not well-formed UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF included).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& i);

bool IsUtf8(std::string_view text);

}  // namespace obrindel
