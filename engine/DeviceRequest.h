#pragma once

#include "net/DeviceText.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace obrindel {

using RequestId = std::uint64_t;

enum class RequestKind { kQuery, kConfiguration };

// One port's setting as a configuration writes it.
struct PortSetting {
  std::string port;
  int mode = -1;  // an index into the mode names, or -1 for a mode that is none of them
  bool hardwareChecksum = false;
};

// What a kind of request is, in one place: what reports call it, its bytes, how its answer is read
// and what an earlier try's answer does. A new kind is a row of the table behind KindRules().
struct RequestKindRules {
  const char* name;
  // The bytes for `setting` (which a kind that writes nothing leaves alone), answered at `replyPort`.
  std::string (*bytes)(const PortSetting& setting, std::uint16_t replyPort);
  // The answer is read as a port list (RequestOutcome::ports), or else as a verdict (::verdict).
  bool answerListsPorts;
  // An earlier try's answer waits for the last try's, which decides, and is said beside it
  // (RequestOutcome::otherTries) where it differs: a setting may have been taken by either.
  bool lastTryDecides;
};
const RequestKindRules& KindRules(RequestKind kind);

// "query" or "configuration", for reports.
const char* KindName(RequestKind kind);

// How long to wait for an answer to each try, and how often to try again. Without a time-out a
// request waits until it is answered, replaced or cancelled, and is sent once.
struct RequestTiming {
  std::optional<std::chrono::milliseconds> timeout;
  int retries = 0;
};

// What an answer from the device asked that cannot be read (not a message, a port entry without
// a mode, a verdict without a code) does to its request.
enum class UnreadableAnswer {
  kEnds,     // the request ends with it: the device answered, and what it said is the outcome
  kWaitsOn,  // it is reported, and the request goes on waiting for an answer that can be read
};

// A query or configuration for one device.
struct DeviceRequest {
  DeviceText device;  // a dotted-quad IPv4 address or a host name, as typed or listed, read once
  RequestKind kind = RequestKind::kQuery;
  PortSetting setting;  // for a configuration
  RequestTiming timing;
  UnreadableAnswer onUnreadable = UnreadableAnswer::kEnds;
};

// The reply port that makes a request longest, five digits: a request's port is chosen as it goes
// out, so whether it fits a device's 1,024 bytes is checked for this one beforehand.
inline constexpr std::uint16_t kLongestReplyPort = 65535;

// The bytes a device gets for `request` when its answer is to go to `replyPort`.
std::string RequestBytes(const DeviceRequest& request, std::uint16_t replyPort);

// Why `bytes` cannot be sent as a request, or nothing when they can: a device reads 1,024 bytes
// of a datagram at most, and would take a longer request for cut-off JSON.
std::optional<std::string> WhyUnsendable(const std::string& bytes);

// Why `text` is no port name that a request can carry, or nothing when it is one: empty, not
// UTF-8, or so long that the configuration request would not fit in a device's 1,024 bytes
// whatever the reply port.
std::optional<std::string> WhyNoPortName(std::string_view text);

}  // namespace obrindel
