#include "engine/DeviceRequest.h"

#include "net/Constants.h"
#include "net/MessageText.h"
#include "net/Requests.h"
#include "net/Utf8.h"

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
  // Exactly kMaxMessageBytes still passes; one byte more gives the reason.
  if (bytes.size() <= kMaxMessageBytes) return std::nullopt;
  return "the request would be " + std::to_string(bytes.size()) + " bytes long; a device reads " +
         std::to_string(kMaxMessageBytes) + " at most";
}

std::optional<std::string> WhyNoPortName(std::string_view text) {
  if (text.empty()) return "a port name cannot be empty";
  if (!IsUtf8(text)) return "the port name " + Quoted(text) + " is not UTF-8 text";
  DeviceRequest longest;
  longest.kind = RequestKind::kConfiguration;
  longest.setting = {std::string(text), 0, false};
  if (auto why = WhyUnsendable(RequestBytes(longest, kLongestReplyPort))) {
    return "the port name is too long (" + std::to_string(text.size()) + " bytes): " + *why;
  }
  return std::nullopt;
}

}  // namespace obrindel
