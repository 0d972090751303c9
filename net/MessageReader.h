#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace obrindel {

// Decodes one datagram's payload as a message: a JSON object in UTF-8.
// Throws std::runtime_error naming what is wrong with it.
nlohmann::json ReadMessage(std::string_view payload);

// Text of a member for a report or the status line: strings as they are, other values as compact JSON.
std::string MemberText(const nlohmann::json& value);

}  // namespace obrindel
