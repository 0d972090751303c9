/*
 * Builds the JSON bodies that the emulator sends for discovery, queries and configurations. The
 * ordered JSON type keeps members in insertion order, so reordering the statements here reorders
 * the written message.
 */
#include "emulator/DeviceMessages.h"

#include <string>

namespace obrindel::emulator {

nlohmann::ordered_json PortEntry(std::string_view name, const nlohmann::json& mode, std::optional<bool> hardwareChecksum,
                                 std::string_view ip) {
  nlohmann::ordered_json port = {{"name", std::string(name)}, {"mode", mode},
                                 {"ipMode", 0},               {"ip", std::string(ip)},
                                 {"nwMask", "255.255.255.0"}, {"gateway", "192.0.2.1"}};
  // Left out, rather than sent as false, when the caller gives no value, as for eth2 in the
  // default table.
  if (hardwareChecksum) port["hardwareChecksum"] = *hardwareChecksum;
  return port;
}

nlohmann::ordered_json QueryAnswer(nlohmann::ordered_json ports) {
  nlohmann::ordered_json answer;
  answer["method"] = "GET";
  answer["netIfConfig"] = std::move(ports);
  return answer;
}

nlohmann::ordered_json ConfigAnswer(const nlohmann::json& code, const nlohmann::json& msg) {
  nlohmann::ordered_json answer;
  answer["method"] = "POST";
  answer["code"] = code;
  answer["msg"] = msg;
  return answer;
}

nlohmann::ordered_json DiscoveryAnswer(std::string_view address) { return {{"ipAddr", std::string(address)}}; }

}  // namespace obrindel::emulator
