#include "net/DatagramReceiver.h"

#include "net/PacketInfo.h"

#include <asio/error.hpp>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace obrindel {
namespace {

// Room for a burst of answers from many devices while the receiving thread is busy.
constexpr int kReceiveBufferBytes = 4 << 20;
// Batches taken per wake-up, so that Stop() stays prompt under a flood.
constexpr int kBatchesPerWake = 4;

bool IsPassing(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNREFUSED || error == ENOBUFS;
}

}  // namespace

// The buffers one recvmmsg() fills: one byte more per datagram than a message may have, so that
// a longer datagram shows by filling it.
struct DatagramReceiver::Batch {
  Batch() {
    for (std::size_t i = 0; i < kBatchSize; ++i) {
      data[i] = {payloads[i].data(), payloads[i].size()};
      headers[i].msg_hdr.msg_iov = &data[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
  }

  std::array<std::array<char, kMaxMessageBytes + 1>, kBatchSize> payloads{};
  std::array<iovec, kBatchSize> data{};
  std::array<sockaddr_in, kBatchSize> senders{};
  std::array<mmsghdr, kBatchSize> headers{};
  std::array<Datagram, kBatchSize> datagrams{};
};

DatagramReceiver::DatagramReceiver()
    : socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0)), batch(std::make_unique<Batch>()) {
  socket.set_option(asio::socket_base::broadcast(true));
  socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes));
  socket.non_blocking(true);
  port = socket.local_endpoint().port();
}

DatagramReceiver::~DatagramReceiver() = default;

void DatagramReceiver::Run(std::function<void(std::span<const Datagram>)> handler) {
  onBatch = std::move(handler);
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
    if (error && !IsPassing(error.value())) {
      failure = error;
      return;
    }
    for (int round = 0; round < kBatchesPerWake; ++round) {
      std::size_t received = 0;
      if (!ReceiveBatch(received)) return;
      if (received > 0) onBatch(std::span<const Datagram>(batch->datagrams.data(), received));
      if (received < kBatchSize) break;  // the socket is empty
    }
    ReceiveNext();
  });
}

bool DatagramReceiver::ReceiveBatch(std::size_t& received) {
  for (std::size_t i = 0; i < kBatchSize; ++i) {
    msghdr& header = batch->headers[i].msg_hdr;
    header.msg_name = &batch->senders[i];
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_flags = 0;
  }
  const int count = recvmmsg(socket.native_handle(), batch->headers.data(), kBatchSize, MSG_DONTWAIT, nullptr);
  if (count < 0) {
    if (IsPassing(errno)) return true;
    failure = std::error_code(errno, std::generic_category());
    return false;
  }
  received = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < received; ++i) {
    const mmsghdr& header = batch->headers[i];
    const sockaddr_in& from = batch->senders[i];
    Datagram& datagram = batch->datagrams[i];
    datagram.sender = {asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
    datagram.oversized = header.msg_len > kMaxMessageBytes || (header.msg_hdr.msg_flags & MSG_TRUNC) != 0;
    datagram.payload = datagram.oversized ? std::string_view() : std::string_view(batch->payloads[i].data(), header.msg_len);
  }
  return true;
}

}  // namespace obrindel
