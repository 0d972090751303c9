#pragma once

#include "net/AnyAddressSocket.h"
#include "net/DatagramBatch.h"
#include "net/NativeSocket.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace obrindel {

// A UDP socket on any local IPv4 address and a port that the system chooses (or a given one),
// whose datagrams are taken in batches on the thread that runs its io_context. Broadcast is
// permitted on it, so that the discovery listener can send its requests from its own port, and
// each datagram comes with the local address and card it came in on. (On Windows it is several
// sockets, an AnyAddressSocket.)
class DatagramReceiver {
 public:
  // Takes what waits on a socket into a batch; DatagramBatch::ReceiveFrom, or a stand-in.
  using ReceiveFunction = std::function<std::error_code(NativeSocket socket, DatagramBatch& batch)>;

  // Opens and binds the socket; throws std::system_error.
  DatagramReceiver(asio::io_context& io, std::uint16_t port = 0, ReceiveFunction receive = {});

  std::uint16_t Port() const { return socket.Port(); }

  // From now on passes each batch, in order of arrival, to `onBatch`. A receive that fails is
  // passed to `onFailure`, and the receiver tries again a moment later: once bound, it never stops
  // on its own. Both run on the io_context's thread.
  void Start(std::function<void(std::span<const Datagram>)> onBatch, std::function<void(const std::error_code&)> onFailure);

  // Sends from this socket's port with `source` as the source address, as AnyAddressSocket's
  // SendFrom() does; on the io_context's thread. Throws std::system_error.
  void SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination, std::string_view payload,
                unsigned cardIndex = 0);

 private:
  // Takes what waits on a socket that woke; how long that socket then rests.
  std::optional<std::chrono::milliseconds> TakeDatagrams(const AnyAddressSocket::Wake& wake);

  AnyAddressSocket socket;
  ReceiveFunction receive;
  DatagramBatch batch;
  std::function<void(std::span<const Datagram>)> onBatch;
  std::function<void(const std::error_code&)> onFailure;
};

}  // namespace obrindel
