#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace obrindel {

// Writes a message in the devices' fixed form: members in insertion order, ", " and ": " as
// separators, no line breaks, pure ASCII with lowercase \u escapes by UTF-16 code unit.
// Throws std::invalid_argument for text that is not valid UTF-8 and for floating-point values.
std::string WriteMessage(const nlohmann::ordered_json& message);

}  // namespace obrindel
