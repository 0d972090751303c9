#include "net/Requests.h"

#include "net/MessageWriter.h"

#include <charconv>

namespace obrindel {
namespace {

// About how long each request is, to write it without growing: a query, and a configuration
// beside its port's name (which a character to escape may make longer still).
constexpr std::size_t kQueryBytes = 40;
constexpr std::size_t kConfigurationBytes = 128;

// A request whose text up to its last member's value is `before`, that value the reply port.
std::string WithReplyPort(const std::string& before, std::uint16_t replyPort) {
  std::string bytes;
  bytes.reserve(before.size() + 6);
  bytes.append(before);
  char digits[8];
  bytes.append(digits, std::to_chars(digits, digits + sizeof(digits), replyPort).ptr);
  bytes += '}';
  return bytes;
}

}  // namespace

std::string DiscoveryRequest() {
  return MessageText().OpenObject().Key("device").Text("mesh").Key("method").Text("discover").CloseObject().Take();
}

std::string QueryRequest(std::uint16_t replyPort) {
  static const std::string before = MessageText(kQueryBytes).OpenObject().Key("method").Text("GET").Key("port").Take();
  return WithReplyPort(before, replyPort);
}

std::string ConfigRequest(const std::string& portName, int modeIndex, bool hardwareChecksum,
                          std::uint16_t replyPort) {
  // A run sets one port alike on many devices: what comes before the reply port is written once
  // for each setting, not once a request.
  thread_local struct {
    std::string portName;
    int modeIndex = 0;
    bool hardwareChecksum = false;
    std::string before;
  } last;
  if (last.before.empty() || last.portName != portName || last.modeIndex != modeIndex || last.hardwareChecksum != hardwareChecksum) {
    MessageText request(kConfigurationBytes + portName.size());
    request.OpenObject().Key("netIfConfig").OpenArray().OpenObject();
    request.Key("hardwareChecksum").Boolean(hardwareChecksum).Key("ipMode").Number(0LL).Key("name").Text(portName);
    request.Key("mode").Number(static_cast<long long>(modeIndex)).CloseObject().CloseArray();
    request.Key("method").Text("POST").Key("port");
    last.before = request.Take();
    last.portName = portName;
    last.modeIndex = modeIndex;
    last.hardwareChecksum = hardwareChecksum;
  }
  return WithReplyPort(last.before, replyPort);
}

}  // namespace obrindel
