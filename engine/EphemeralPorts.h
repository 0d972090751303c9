#pragma once

#include <cstdint>
#include <optional>

namespace obrindel {

// The ports from which the system gives one to any socket, of any program, that is bound to port
// 0: a port there that --reply-port fixes may be some other socket's just when it is wanted.
struct EphemeralPorts {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
};

// The system's range as it is set now; nothing where it cannot be read.
std::optional<EphemeralPorts> SystemEphemeralPorts();

}  // namespace obrindel
