#include "engine/DeviceRequest.h"

#include "net/Constants.h"
#include "net/Requests.h"

namespace obrindel {

namespace {

constexpr RequestKindRules kQueryRules{
    "query", [](const PortSetting&, std::uint16_t replyPort) { return QueryRequest(replyPort); }, true, false};
constexpr RequestKindRules kConfigurationRules{"configuration",
                                               [](const PortSetting& setting, std::uint16_t replyPort) {
                                                 return ConfigRequest(setting.port, setting.mode, setting.hardwareChecksum, replyPort);
                                               },
                                               false, true};

}  // namespace

const RequestKindRules& KindRules(RequestKind kind) {
  switch (kind) {
    case RequestKind::kQuery:
      return kQueryRules;
    case RequestKind::kConfiguration:
      return kConfigurationRules;
  }
  return kQueryRules;
}

const char* KindName(RequestKind kind) { return KindRules(kind).name; }

std::string RequestBytes(const DeviceRequest& request, std::uint16_t replyPort) {
  return KindRules(request.kind).bytes(request.setting, replyPort);
}

std::optional<std::string> WhyUnsendable(const std::string& bytes) {
  if (bytes.size() <= kMaxMessageBytes) return std::nullopt;
  return "the request would be " + std::to_string(bytes.size()) + " bytes long; a device reads " +
         std::to_string(kMaxMessageBytes) + " at most";
}

}  // namespace obrindel
