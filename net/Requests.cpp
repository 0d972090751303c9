#include "net/Requests.h"

#include "net/MessageWriter.h"

namespace obrindel {
namespace {

// About how long each request is, to write it without growing: a query, and a configuration
// beside its port's name (which a character to escape may make longer still).
constexpr std::size_t kQueryBytes = 40;
constexpr std::size_t kConfigurationBytes = 128;

}  // namespace

std::string DiscoveryRequest() {
  return MessageText().OpenObject().Key("device").Text("mesh").Key("method").Text("discover").CloseObject().Take();
}

std::string QueryRequest(std::uint16_t replyPort) {
  return MessageText(kQueryBytes).OpenObject().Key("method").Text("GET").Key("port").Number(static_cast<long long>(replyPort)).CloseObject().Take();
}

std::string ConfigRequest(const std::string& portName, int modeIndex, bool hardwareChecksum,
                          std::uint16_t replyPort) {
  MessageText request(kConfigurationBytes + portName.size());
  request.OpenObject().Key("netIfConfig").OpenArray().OpenObject();
  request.Key("hardwareChecksum").Boolean(hardwareChecksum).Key("ipMode").Number(0LL).Key("name").Text(portName);
  request.Key("mode").Number(static_cast<long long>(modeIndex)).CloseObject().CloseArray();
  request.Key("method").Text("POST").Key("port").Number(static_cast<long long>(replyPort)).CloseObject();
  return request.Take();
}

}  // namespace obrindel
