// A datagram at a request's port, read as an answer to a query and to a configuration: read in one
// pass where it has the plain form, it must read as through a document.
#include "net/ReplyReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool Same(const obrindel::Reply& a, const obrindel::Reply& b) {
  if (a.outcome != b.outcome || a.problem != b.problem || a.configurationAnswer != b.configurationAnswer) return false;
  if (a.ports.listed != b.ports.listed || a.ports.names != b.ports.names || a.ports.ports.size() != b.ports.ports.size()) return false;
  for (const auto& [name, info] : a.ports.ports) {
    const auto other = b.ports.ports.find(name);
    if (other == b.ports.ports.end()) return false;
    const obrindel::NetInfo& theirs = other->second;
    if (info.mode != theirs.mode || info.ipMode != theirs.ipMode || info.ip != theirs.ip || info.nwMask != theirs.nwMask ||
        info.gateway != theirs.gateway || info.hardwareChecksum != theirs.hardwareChecksum) {
      return false;
    }
  }
  return a.verdict.success == b.verdict.success && a.verdict.code == b.verdict.code && a.verdict.message == b.verdict.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  for (const bool query : {true, false}) {
    if (!Same(obrindel::ReadReply(payload, query), obrindel::ReadReplyThroughDocument(payload, query))) std::abort();
  }
  return 0;
}
