#include "net/Requests.h"

#include "net/MessageWriter.h"

#include <nlohmann/json.hpp>

namespace obrindel {

std::string DiscoveryRequest() {
  return WriteMessage({{"device", "mesh"}, {"method", "discover"}});
}

std::string QueryRequest(std::uint16_t replyPort) {
  return WriteMessage({{"method", "GET"}, {"port", replyPort}});
}

std::string ConfigRequest(const std::string& portName, int modeIndex, bool hardwareChecksum,
                          std::uint16_t replyPort) {
  nlohmann::ordered_json setting = {
      {"hardwareChecksum", hardwareChecksum}, {"ipMode", 0}, {"name", portName}, {"mode", modeIndex}};
  nlohmann::ordered_json request;
  request["netIfConfig"] = nlohmann::ordered_json::array({setting});
  request["method"] = "POST";
  request["port"] = replyPort;
  return WriteMessage(request);
}

}  // namespace obrindel
