#include "net/windows/ReceiveMessage.h"

#include "net/windows/Adapters.h"
#include "net/windows/WindowsError.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

namespace obrindel {
namespace {

// Windows hands WSARecvMsg out only through WSAIoctl on a socket; it is the same function for every
// datagram socket of the system's own provider, so it is asked for once.
LPFN_WSARECVMSG ReceiveFunction(SOCKET socket) {
  static const LPFN_WSARECVMSG function = [socket] {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG found = nullptr;
    DWORD bytes = 0;
    if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof(id), &found, sizeof(found), &bytes, nullptr,
                 nullptr) != 0) {
      throw std::system_error(LastSocketError(), "WSARecvMsg");
    }
    return found;
  }();
  return function;
}

// The cards' addresses, read again at most once a second, for telling a broadcast to a card's
// network from a datagram to one of this host's addresses.
class CardTable {
 public:
  // The first address of card `cardIndex` that `fits`.
  template <typename Fits>
  std::optional<asio::ip::address_v4> Find(unsigned cardIndex, Fits&& fits) {
    const std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - read >= kFreshFor) {
      try {
        addresses = ReadAdapterAddresses();
      } catch (const std::system_error&) {
        addresses.clear();  // as if no card had an address: each destination is taken as it is
      }
      read = now;
    }
    for (const AdapterAddress& adapter : addresses) {
      if (adapter.cardIndex == cardIndex && fits(adapter.local)) return adapter.local.address;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::chrono::seconds kFreshFor{1};
  std::mutex mutex;
  std::chrono::steady_clock::time_point read{};
  std::vector<AdapterAddress> addresses;
};

CardTable& Cards() {
  static CardTable cards;
  return cards;
}

}  // namespace

WindowsDatagram ReceiveMessage(NativeSocket socket, std::span<char> buffer) {
  const auto handle = static_cast<SOCKET>(socket);
  sockaddr_in from{};
  WSABUF data{static_cast<ULONG>(buffer.size()), buffer.data()};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
  WSAMSG message{};
  message.name = reinterpret_cast<sockaddr*>(&from);
  message.namelen = sizeof(from);
  message.lpBuffers = &data;
  message.dwBufferCount = 1;
  message.Control = {sizeof(control), control};

  WindowsDatagram datagram;
  DWORD received = 0;
  if (ReceiveFunction(handle)(handle, &message, &received, nullptr, nullptr) != 0) {
    const int error = WSAGetLastError();
    if (error != WSAEMSGSIZE) {
      datagram.error = WindowsError(static_cast<unsigned long>(error));
      return datagram;
    }
    // The datagram is taken all the same; how long it was, Windows does not say.
    datagram.truncated = true;
    received = static_cast<DWORD>(buffer.size() + 1);
  }
  datagram.length = received;
  datagram.sender = {asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
  for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header != nullptr; header = WSA_CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO) continue;
    IN_PKTINFO info{};
    std::memcpy(&info, WSA_CMSG_DATA(header), sizeof(info));
    datagram.destination = asio::ip::address_v4(ntohl(info.ipi_addr.s_addr));
    datagram.cardIndex = info.ipi_ifindex;
  }
  return datagram;
}

asio::ip::address_v4 LocalAddressReached(const asio::ip::address_v4& destination, unsigned cardIndex) {
  const bool toEveryone = destination.is_multicast() || destination == asio::ip::address_v4::broadcast();
  return Cards()
      .Find(cardIndex, [&](const LocalAddress& local) { return toEveryone || local.broadcastAddress == destination; })
      .value_or(destination);
}

}  // namespace obrindel
