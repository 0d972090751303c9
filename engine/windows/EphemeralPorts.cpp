#include "engine/EphemeralPorts.h"

namespace obrindel {

// Windows's dynamic ports, as `netsh int ipv4 show dynamicport udp` shows them where nobody has
// changed them.
std::optional<EphemeralPorts> SystemEphemeralPorts() { return EphemeralPorts{49152, 65535}; }

}  // namespace obrindel
