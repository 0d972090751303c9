#pragma once

#include "net/NativeSocket.h"

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <span>
#include <system_error>

namespace obrindel {

// One datagram as WSARecvMsg hands it over, with what its packet information says.
struct WindowsDatagram {
  std::error_code error;  // the receive failed (or, non-blocking, found nothing): nothing else is set
  std::size_t length = 0;  // what the buffer holds; one more than its size where the datagram did not fit
  bool truncated = false;
  asio::ip::udp::endpoint sender;
  asio::ip::address_v4 destination;  // where it was sent, where the socket has packet information on
  unsigned cardIndex = 0;            // the card it came in on, likewise
};

// Takes one datagram from `socket` into `buffer`: waits for one where the socket blocks.
WindowsDatagram ReceiveMessage(NativeSocket socket, std::span<char> buffer);

// The local address a datagram sent to `destination` reached. Windows' packet information says
// only where a datagram was sent and the card it came in on, not, as Linux's does, which of this
// host's addresses it reached: the destination itself, unless it was a broadcast or multicast,
// which reached the card's own address.
asio::ip::address_v4 LocalAddressReached(const asio::ip::address_v4& destination, unsigned cardIndex);

}  // namespace obrindel
