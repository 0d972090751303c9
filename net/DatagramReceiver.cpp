#include "DatagramReceiver.h"

#include "PacketInfo.h"

#include <asio/error.hpp>

namespace obrindel {
namespace {

// Room for a burst of answers from many devices while the receiving thread is busy.
constexpr int kReceiveBufferBytes = 4 << 20;

bool IsPassing(const std::error_code& error) {
  return error == asio::error::interrupted || error == asio::error::would_block ||
         error == asio::error::try_again || error == asio::error::connection_refused ||
         error == asio::error::no_buffer_space;
}

}  // namespace

DatagramReceiver::DatagramReceiver() : socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0)) {
  socket.set_option(asio::socket_base::broadcast(true));
  socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes));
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
  socket.async_receive_from(asio::buffer(buffer), sender, [this](const std::error_code& error, std::size_t length) {
    if (error == asio::error::operation_aborted) return;
    if (error && !IsPassing(error)) {
      failure = error;
      return;
    }
    if (!error) {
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
