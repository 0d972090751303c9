#pragma once

#include "net/Constants.h"
#include "net/NativeSocket.h"

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace obrindel {

// One received datagram, with where it came from and where it came in.
struct Datagram {
  std::string_view payload;  // valid while its batch is handled; empty when oversized
  asio::ip::udp::endpoint sender;
  asio::ip::address_v4 localAddress;  // the address it was sent to, as this host's own
  unsigned interfaceIndex = 0;        // the card it came in on
  bool oversized = false;             // longer than kMaxMessageBytes
};

// Room for the datagrams that one system call takes from a socket (recvmmsg on Linux; on Windows,
// which has no such call, a loop of single receives): as many as wait, up to kSize, so that a burst
// of answers costs few calls and one hand-off. The one place that knows how the system receives in
// batches and reports the local address of each datagram.
class DatagramBatch {
 public:
  static constexpr std::size_t kSize = 64;

  DatagramBatch();
  ~DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Takes what waits on `socket` without waiting for more. Nothing waiting is no error.
  std::error_code ReceiveFrom(NativeSocket socket);

  // What the last ReceiveFrom() took, in order of arrival. The local address and card are known
  // where the socket has packet information on (EnablePacketInfo).
  std::span<const Datagram> Received() const;

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers;
  std::size_t count = 0;
};

}  // namespace obrindel
