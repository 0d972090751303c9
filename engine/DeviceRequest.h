#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace obrindel {

using RequestId = std::uint64_t;

enum class RequestKind { kQuery, kConfiguration };

// "query" or "configuration", for reports.
const char* KindName(RequestKind kind);

// One port's setting as a configuration writes it.
struct PortSetting {
  std::string port;
  int mode = -1;  // an index into the mode names, or -1 for a mode that is none of them
  bool hardwareChecksum = false;
};

// How long to wait for an answer to each try, and how often to try again. Without a time-out a
// request waits until it is answered, replaced or cancelled, and is sent once.
struct RequestTiming {
  std::optional<std::chrono::milliseconds> timeout;
  int retries = 0;
};

// A query or configuration for one device.
struct DeviceRequest {
  std::string device;  // a dotted-quad IPv4 address or a host name, as typed or listed
  RequestKind kind = RequestKind::kQuery;
  PortSetting setting;  // for a configuration
  RequestTiming timing;
};

// The bytes a device gets for `request` when its answer is to go to `replyPort`.
std::string RequestBytes(const DeviceRequest& request, std::uint16_t replyPort);

// Why `bytes` cannot be sent as a request, or nothing when they can: a device reads 1,024 bytes
// of a datagram at most, and would take a longer request for cut-off JSON.
std::optional<std::string> WhyUnsendable(const std::string& bytes);

}  // namespace obrindel
