#pragma once

#include <asio/ip/udp.hpp>
#include <string>

namespace obrindel {

// Port 7101 of `device`: a dotted-quad IPv4 address, taken as it is, or a host name, resolved.
// Throws std::invalid_argument for an empty text or one that is neither (a number that is not
// strict dotted decimal is refused, never resolved), std::system_error when a name does not resolve.
asio::ip::udp::endpoint ResolveDevice(const std::string& device);

}  // namespace obrindel
