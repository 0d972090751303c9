#include "net/MessageReader.h"

#include <stdexcept>

namespace obrindel {

nlohmann::json ReadMessage(std::string_view payload) {
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(payload);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("datagram is not a JSON message: ") + e.what());
  }
  if (!message.is_object()) throw std::runtime_error("message is not a JSON object");
  return message;
}

std::string MemberText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace obrindel
