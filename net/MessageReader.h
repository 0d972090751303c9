#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace obrindel {

// Decodes one datagram's payload as a message: a JSON object in UTF-8. Nothing when it is not
// one; a stray datagram is ordinary traffic, so this throws nothing.
std::optional<nlohmann::json> DecodeMessage(std::string_view payload);

// Why DecodeMessage refuses `payload`, for a report.
std::string DecodeFailure(std::string_view payload);

// DecodeMessage for callers to whom a bad message is a failure: throws std::runtime_error naming
// what is wrong.
nlohmann::json ReadMessage(std::string_view payload);

// Text of a member for a report or the status line: strings as they are, other values as compact JSON.
std::string MemberText(const nlohmann::json& value);

}  // namespace obrindel
