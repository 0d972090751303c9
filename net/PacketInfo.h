#pragma once

#include "net/NativeSocket.h"

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

namespace obrindel {

// The calls past Asio that a datagram socket needs to know which local address each datagram
// came to, and to answer from it. The one place that knows how the system does both.

// Asks the system to report the local address of each datagram received on `socket`, and to keep
// a port-unreachable message about an earlier send from failing a later receive (Windows fails it
// unless told not to; Linux does so only for a connected socket). Throws std::system_error.
void EnablePacketInfo(NativeSocket socket);

// One received datagram with the local address it came in on; the socket needs EnablePacketInfo.
struct ReceivedPacket {
  // The datagram's whole length, even where it exceeded the buffer; where the system does not tell
  // it (Windows), one more than the buffer's size for a datagram that did not fit.
  std::size_t length = 0;
  asio::ip::udp::endpoint sender;
  asio::ip::address_v4 localAddress;  // the local address it reached, or for a broadcast the card's
  asio::ip::address_v4 destination;   // the address it was sent to, such as 255.255.255.255
};

// Blocks until a datagram arrives on `socket`. Throws std::system_error when the receive fails.
ReceivedPacket ReceiveWithLocalAddress(NativeSocket socket, std::span<char> buffer);

// Whether one socket bound to every local address can send each datagram from any one of them, as
// Linux's IP_PKTINFO can. Windows' cannot: there only a socket bound to an address sends from it.
bool SendsFromAnyLocalAddress();

// Sends one datagram from `socket` with `source` as its source address: a socket bound to every
// local address where SendsFromAnyLocalAddress(), else one bound to `source` itself. Throws
// std::system_error when the address is not local or the send fails.
void SendFromAddress(NativeSocket socket, const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                     std::string_view payload);

// Sends what `socket` sends to a unicast address out through card `cardIndex` alone, whatever the
// routes would choose (IP_UNICAST_IF, which needs no rights on either system); 0 lets the routes
// choose again. Throws std::system_error when the system refuses it (a card that is gone).
void SendThroughCard(NativeSocket socket, unsigned cardIndex);

// One datagram taken from a socket with packet information on, with the card it came in by.
struct CardDatagram {
  std::error_code error;  // the receive failed, or found nothing waiting: nothing else is set
  std::size_t length = 0;  // as ReceivedPacket's
  asio::ip::udp::endpoint sender;
  unsigned cardIndex = 0;  // the system's index of the card it came in by
};

// Takes the datagram that waits on `socket`, without waiting for one: a socket that woke for a
// datagram may find none (one whose checksum failed), which is an error of would_block, not a
// wait. The socket needs EnablePacketInfo.
CardDatagram TakeDatagramWithCard(NativeSocket socket, std::span<char> buffer);

}  // namespace obrindel
