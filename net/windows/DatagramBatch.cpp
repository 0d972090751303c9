#include "net/DatagramBatch.h"

#include "net/windows/ReceiveMessage.h"

#include <array>
#include <winsock2.h>

namespace obrindel {
namespace {

// What says something about one earlier datagram, not about the socket: the next one is taken.
bool IsAboutOneDatagram(const std::error_code& error) {
  const int value = error.value();
  return value == WSAECONNRESET || value == WSAENETRESET;
}

}  // namespace

// Windows has no call that takes several datagrams: a loop takes one at a time until the socket is
// empty or the batch full. One byte more per datagram than a message may have, so that a longer
// datagram shows by filling it.
struct DatagramBatch::Buffers {
  std::array<std::array<char, kMaxMessageBytes + 1>, kSize> payloads{};
  std::array<Datagram, kSize> datagrams{};
};

DatagramBatch::DatagramBatch() : buffers(std::make_unique<Buffers>()) {}

DatagramBatch::~DatagramBatch() = default;

std::error_code DatagramBatch::ReceiveFrom(NativeSocket socket) {
  count = 0;
  for (std::size_t taken = 0; taken < 2 * kSize && count < kSize; ++taken) {
    const WindowsDatagram received = ReceiveMessage(socket, buffers->payloads[count]);
    if (received.error.value() == WSAEWOULDBLOCK) break;
    if (IsAboutOneDatagram(received.error)) continue;
    if (received.error) return count == 0 ? received.error : std::error_code();  // the next call says it again
    Datagram& datagram = buffers->datagrams[count];
    datagram.sender = received.sender;
    datagram.oversized = received.truncated || received.length > kMaxMessageBytes;
    datagram.payload = datagram.oversized ? std::string_view() : std::string_view(buffers->payloads[count].data(), received.length);
    datagram.localAddress = LocalAddressReached(received.destination, received.cardIndex);
    datagram.interfaceIndex = received.cardIndex;
    ++count;
  }
  return {};
}

std::span<const Datagram> DatagramBatch::Received() const { return {buffers->datagrams.data(), count}; }

}  // namespace obrindel
