#include "net/MessageReader.h"

#include <stdexcept>

namespace obrindel {

std::optional<nlohmann::json> DecodeMessage(std::string_view payload) {
  nlohmann::json message = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;  // a parse failure gives a discarded value
  return message;
}

std::string DecodeFailure(std::string_view payload) {
  try {
    if (!nlohmann::json::parse(payload).is_object()) return "message is not a JSON object";
  } catch (const nlohmann::json::exception& e) {
    return std::string("datagram is not a JSON message: ") + e.what();
  }
  return "datagram is a JSON message";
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
