/*
 * Turns a request into the bytes a device gets, and says when those bytes are too many to send.
 */
#include "engine/DeviceRequest.h"

#include "net/Constants.h"
#include "net/Requests.h"

namespace obrindel {

const char* KindName(RequestKind kind) { return kind == RequestKind::kQuery ? "query" : "configuration"; }

std::string RequestBytes(const DeviceRequest& request, std::uint16_t replyPort) {
  if (request.kind == RequestKind::kQuery) return QueryRequest(replyPort);
  // A query carries no setting, so `setting` is read only past this point.
  const PortSetting& setting = request.setting;
  return ConfigRequest(setting.port, setting.mode, setting.hardwareChecksum, replyPort);
}

std::optional<std::string> WhyUnsendable(const std::string& bytes) {
  // Exactly kMaxMessageBytes still passes; one byte more gives the reason.
  if (bytes.size() <= kMaxMessageBytes) return std::nullopt;
  return "the request would be " + std::to_string(bytes.size()) + " bytes long; a device reads " +
         std::to_string(kMaxMessageBytes) + " at most";
}

}  // namespace obrindel
