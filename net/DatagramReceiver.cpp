#include "net/DatagramReceiver.h"

#include "net/PacketInfo.h"

#include <asio/error.hpp>

namespace obrindel {
namespace {

// Room for a burst of answers from many devices while the receiving thread is busy.
constexpr int kReceiveBufferBytes = 4 << 20;
constexpr int kBatchLimit = 256;

bool IsPassing(const std::error_code& error) {
  return error == asio::error::interrupted || error == asio::error::would_block ||
         error == asio::error::try_again || error == asio::error::connection_refused ||
         error == asio::error::no_buffer_space;
}

}  // namespace

DatagramReceiver::DatagramReceiver() : socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0)) {
  socket.set_option(asio::socket_base::broadcast(true));
  socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes));
  socket.non_blocking(true);
  port = socket.local_endpoint().port();
}

void DatagramReceiver::Run(std::function<void(Datagram)> handler) {
  onDatagram = std::move(handler);
  ReceiveNext();
  io.run();
  if (failure) throw std::system_error(failure, "receive");
}

void DatagramReceiver::Stop() { io.stop(); }

void DatagramReceiver::SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                                std::string_view payload) {
  SendFromAddress(socket.native_handle(), source, destination, payload);
}

void DatagramReceiver::ReceiveNext() {
  socket.async_wait(asio::socket_base::wait_read, [this](const std::error_code& error) {
    if (error == asio::error::operation_aborted) return;
    if (error && !IsPassing(error)) {
      failure = error;
      return;
    }
    // Take what is waiting before going back to the reactor, so that a burst of answers costs
    // one wake-up; the bound keeps Stop() prompt under a flood.
    for (int taken = 0; taken < kBatchLimit; ++taken) {
      std::error_code receiveError;
      const std::size_t length = socket.receive_from(asio::buffer(buffer), sender, 0, receiveError);
      if (receiveError == asio::error::would_block || receiveError == asio::error::try_again) break;
      if (receiveError && !IsPassing(receiveError)) {
        failure = receiveError;
        return;
      }
      if (receiveError) continue;
      Datagram datagram;
      datagram.sender = sender;
      datagram.oversized = length > kMaxMessageBytes;
      if (!datagram.oversized) datagram.payload.assign(buffer.data(), length);
      onDatagram(std::move(datagram));
    }
    ReceiveNext();
  });
}

}  // namespace obrindel
