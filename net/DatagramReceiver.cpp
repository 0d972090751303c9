#include "net/DatagramReceiver.h"

#include "net/PacketInfo.h"

#include <asio/error.hpp>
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
    : socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), port)),
      pause(io),
      receive(receive ? std::move(receive) : [](int fd, DatagramBatch& batch) { return batch.ReceiveFrom(fd); }) {
  socket.set_option(asio::socket_base::broadcast(true));
  socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes));
  socket.non_blocking(true);
  EnablePacketInfo(socket.native_handle());
  this->port = socket.local_endpoint().port();
}

void DatagramReceiver::Start(std::function<void(std::span<const Datagram>)> batchHandler,
                             std::function<void(const std::error_code&)> failureHandler) {
  onBatch = std::move(batchHandler);
  onFailure = std::move(failureHandler);
  AwaitDatagrams();
}

void DatagramReceiver::SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                                std::string_view payload) {
  SendFromAddress(socket.native_handle(), source, destination, payload);
}

void DatagramReceiver::AwaitDatagrams() {
  socket.async_wait(asio::socket_base::wait_read, [this](const std::error_code& waited) {
    if (waited == asio::error::operation_aborted) return;
    std::error_code failure = waited && !IsPassing(waited) ? waited : std::error_code();
    for (int round = 0; !failure && round < kBatchesPerWake; ++round) {
      const std::error_code received = receive(socket.native_handle(), batch);
      if (received && !IsPassing(received)) {
        failure = received;
        break;
      }
      const std::span<const Datagram> datagrams = received ? std::span<const Datagram>() : batch.Received();
      if (!datagrams.empty()) onBatch(datagrams);
      if (datagrams.size() < DatagramBatch::kSize) break;  // the socket is empty
    }
    if (!failure) {
      AwaitDatagrams();
      return;
    }
    onFailure(failure);
    pause.expires_after(kPauseAfterFailure);
    pause.async_wait([this](const std::error_code& error) {
      if (!error) AwaitDatagrams();
    });
  });
}

}  // namespace obrindel
