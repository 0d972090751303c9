#pragma once

// Pieces of the messages that say why some input cannot be used.

#include <cstddef>
#include <string>
#include <string_view>

namespace obrindel {

// "1,000,000".
std::string Grouped(std::size_t number);

// `text` in double quotes, escaped for a terminal.
std::string Quoted(std::string_view text);

}  // namespace obrindel
