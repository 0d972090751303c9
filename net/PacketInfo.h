#pragma once

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <span>
#include <string_view>

namespace obrindel {

// Sends one datagram from the socket `fd` with `source` as its source address, whatever local
// address the socket is bound to, so that one socket can speak from every local address.
// Throws std::system_error when the address is not local or the send fails.
void SendFromAddress(int fd, const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                     std::string_view payload);

// One received datagram with the local address it came in on; the socket needs IP_PKTINFO set.
struct ReceivedPacket {
  std::size_t length = 0;  // the datagram's whole length, even where it exceeded the buffer
  asio::ip::udp::endpoint sender;
  asio::ip::address_v4 localAddress;  // the local address it reached, or for a broadcast the interface's
  asio::ip::address_v4 destination;   // the address it was sent to, such as 255.255.255.255
};

// Blocks until a datagram arrives on `fd`. Throws std::system_error when the receive fails.
ReceivedPacket ReceiveWithLocalAddress(int fd, std::span<char> buffer);

// Asks the kernel to report the local address of each datagram received on `fd`.
void EnablePacketInfo(int fd);

}  // namespace obrindel
