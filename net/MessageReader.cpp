#include "net/MessageReader.h"

#include "net/Utf8.h"

#include <stdexcept>

namespace obrindel {

std::optional<nlohmann::json> DecodeMessage(std::string_view payload) {
  nlohmann::json message = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;  // a parse failure gives a discarded value
  return message;
}

std::string DecodeFailure(std::string_view payload) {
  if (payload.empty()) return "an empty datagram, not a message";
  for (std::size_t i = 0; i < payload.size();) {
    const std::size_t at = i;
    if (!NextCodePoint(payload, i)) return "not a message: byte " + std::to_string(at + 1) + " is not UTF-8 text";
  }
  try {
    const nlohmann::json message = nlohmann::json::parse(payload);
    if (!message.is_object()) return std::string("not a message: JSON ") + message.type_name() + ", not an object";
  } catch (const nlohmann::json::parse_error& e) {
    // The position says where, in words of our own: the library's own text is for its developers.
    return "not a message: the JSON goes wrong at byte " + std::to_string(e.byte);
  }
  return "a message";
}

nlohmann::json ReadMessage(std::string_view payload) {
  std::optional<nlohmann::json> message = DecodeMessage(payload);
  if (!message) throw std::runtime_error(DecodeFailure(payload));
  return std::move(*message);
}

std::string MemberText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace obrindel
