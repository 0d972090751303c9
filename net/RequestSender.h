#pragma once

#include <asio/ip/address_v4.hpp>
#include <string>
#include <string_view>

namespace obrindel {

// Sends `message` as one datagram to port 7101 of `device` (an IPv4 address or a host name) from
// a socket opened for it alone. Returns the address it went to; throws when `device` is empty or
// does not resolve, or the send fails.
asio::ip::address_v4 SendDeviceRequest(const std::string& device, std::string_view message);

}  // namespace obrindel
