#pragma once

#include <asio/ip/udp.hpp>
#include <string>
#include <string_view>

namespace obrindel {

// Port 7101 of `device`, an IPv4 address or a host name; throws when it is empty or does not resolve.
asio::ip::udp::endpoint ResolveDevice(const std::string& device);

// Sends `message` as one datagram to `destination` from a socket opened for it alone; throws
// std::system_error when the send fails.
void SendDeviceRequest(const asio::ip::udp::endpoint& destination, std::string_view message);

}  // namespace obrindel
