/*
 * Takes up to kSize waiting datagrams from a socket with one recvmmsg() call and turns each into a
 * Datagram with its sender, payload and the local address and interface it reached. The headers
 * are wired to their payload buffers once, when the batch is built, and the fields the kernel
 * overwrites are set again before each receive. Payloads are views into the batch's own buffers,
 * so they hold only until the next receive or the batch's end.
 */
#include "net/DatagramBatch.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace obrindel {
namespace {

bool NothingWaits(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// The buffers one recvmmsg() fills: one byte more per datagram than a message may have, so that a
// longer datagram shows by filling it, and room for one packet-info record each.
struct DatagramBatch::Buffers {
  // The headers point into this object's own arrays, so it must stay where it was built; the batch
  // keeps it on the heap.
  Buffers() {
    for (std::size_t i = 0; i < kSize; ++i) {
      data[i] = {payloads[i].data(), payloads[i].size()};
      headers[i].msg_hdr.msg_iov = &data[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
  }

  using Control = std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>;
  std::array<std::array<char, kMaxMessageBytes + 1>, kSize> payloads{};
  std::array<iovec, kSize> data{};
  std::array<sockaddr_in, kSize> senders{};
  alignas(cmsghdr) std::array<Control, kSize> controls{};
  std::array<mmsghdr, kSize> headers{};
  std::array<Datagram, kSize> datagrams{};
};

DatagramBatch::DatagramBatch() : buffers(std::make_unique<Buffers>()) {}

DatagramBatch::~DatagramBatch() = default;

std::error_code DatagramBatch::ReceiveFrom(NativeSocket fd) {
  count = 0;
  for (std::size_t i = 0; i < kSize; ++i) {
    msghdr& header = buffers->headers[i].msg_hdr;
    header.msg_name = &buffers->senders[i];
    // The kernel writes the lengths it used back into these fields; without a reset the next
    // receive would offer it only that much room.
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_control = buffers->controls[i].data();
    header.msg_controllen = buffers->controls[i].size();
    header.msg_flags = 0;
  }
  int received = 0;
  do {
    received = recvmmsg(fd, buffers->headers.data(), kSize, MSG_DONTWAIT, nullptr);
  } while (received < 0 && errno == EINTR);
  // An empty socket is no error: the batch is left with a count of 0.
  if (received < 0) return NothingWaits(errno) ? std::error_code() : std::error_code(errno, std::generic_category());

  count = static_cast<std::size_t>(received);
  for (std::size_t i = 0; i < count; ++i) {
    msghdr& header = buffers->headers[i].msg_hdr;
    const sockaddr_in& from = buffers->senders[i];
    Datagram& datagram = buffers->datagrams[i];
    const std::size_t length = buffers->headers[i].msg_len;
    datagram.sender = {asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
    // A datagram of exactly kMaxMessageBytes leaves the spare byte unused and is taken; one byte
    // more fills it and counts as oversized.
    datagram.oversized = length > kMaxMessageBytes || (header.msg_flags & MSG_TRUNC) != 0;
    datagram.payload = datagram.oversized ? std::string_view() : std::string_view(buffers->payloads[i].data(), length);
    // Slots are used again, so a datagram without packet info must not keep the address of an
    // earlier one.
    datagram.localAddress = {};
    datagram.interfaceIndex = 0;
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr; control = CMSG_NXTHDR(&header, control)) {
      if (control->cmsg_level != IPPROTO_IP || control->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(control), sizeof(info));
      datagram.localAddress = asio::ip::address_v4(ntohl(info.ipi_spec_dst.s_addr));
      datagram.interfaceIndex = static_cast<unsigned>(info.ipi_ifindex);
    }
  }
  return {};
}

std::span<const Datagram> DatagramBatch::Received() const { return {buffers->datagrams.data(), count}; }

}  // namespace obrindel
