#include "engine/EphemeralPorts.h"

#include <fstream>

namespace obrindel {

// net.ipv4.ip_local_port_range, which each network namespace has its own of.
std::optional<EphemeralPorts> SystemEphemeralPorts() {
  std::ifstream setting("/proc/sys/net/ipv4/ip_local_port_range");
  long first = 0;
  long last = 0;
  if (!(setting >> first >> last) || first < 1 || first > last || last > 65535) return std::nullopt;
  return EphemeralPorts{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
}

}  // namespace obrindel
