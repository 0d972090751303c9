#include "net/DatagramReceiver.h"

#include <cerrno>

namespace obrindel {
namespace {

// Room for a burst of answers from many devices while the receiving thread is busy.
constexpr int kReceiveBufferBytes = 4 << 20;
// Batches taken per wake-up, so that the other socket and the timers get their turn under a flood.
constexpr int kBatchesPerWake = 4;
// How long a receiver rests after a failed receive, so that a lasting fault costs no busy loop.
constexpr std::chrono::milliseconds kPauseAfterFailure{20};

// Errors that say something about one earlier datagram or a signal, not about the socket.
bool IsPassing(const std::error_code& error) {
  const int value = error.value();
  return value == EINTR || value == EAGAIN || value == EWOULDBLOCK || value == ECONNREFUSED || value == ENOBUFS;
}

}  // namespace

DatagramReceiver::DatagramReceiver(asio::io_context& io, std::uint16_t port, ReceiveFunction receive)
    : socket(io, port,
             [](asio::ip::udp::socket& opened) {
               opened.set_option(asio::socket_base::broadcast(true));
               opened.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes));
               opened.non_blocking(true);
             }),
      receive(receive ? std::move(receive) : [](NativeSocket socket, DatagramBatch& batch) { return batch.ReceiveFrom(socket); }) {}

void DatagramReceiver::Start(std::function<void(std::span<const Datagram>)> batchHandler,
                             std::function<void(const std::error_code&)> failureHandler) {
  onBatch = std::move(batchHandler);
  onFailure = std::move(failureHandler);
  socket.Watch([this](const AnyAddressSocket::Wake& wake) { return TakeDatagrams(wake); });
}

void DatagramReceiver::SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                                std::string_view payload, unsigned cardIndex) {
  socket.SendFrom(source, destination, payload, cardIndex);
}

std::optional<std::chrono::milliseconds> DatagramReceiver::TakeDatagrams(const AnyAddressSocket::Wake& wake) {
  std::error_code failure = wake.failure && !IsPassing(wake.failure) ? wake.failure : std::error_code();
  for (int round = 0; !failure && round < kBatchesPerWake; ++round) {
    const std::error_code received = receive(wake.socket, batch);
    if (received && !IsPassing(received)) {
      failure = received;
      break;
    }
    const std::span<const Datagram> datagrams = received ? std::span<const Datagram>() : batch.Received();
    if (!datagrams.empty()) onBatch(datagrams);
    if (datagrams.size() < DatagramBatch::kSize) break;  // the socket is empty
  }
  if (!failure) return std::chrono::milliseconds(0);
  onFailure(failure);
  return kPauseAfterFailure;
}

}  // namespace obrindel
