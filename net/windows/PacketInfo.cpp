#include "net/PacketInfo.h"

#include "net/windows/ReceiveMessage.h"
#include "net/windows/WindowsError.h"

#include <string>
#include <system_error>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

namespace obrindel {

void EnablePacketInfo(NativeSocket socket) {
  const auto handle = static_cast<SOCKET>(socket);
  const DWORD on = 1;
  if (setsockopt(handle, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof(on)) != 0) {
    throw std::system_error(LastSocketError(), "IP_PKTINFO");
  }
  // Else a datagram sent to a port where nobody listens fails the next receive with
  // WSAECONNRESET, which says nothing about the datagram received.
  BOOL reportUnreachable = FALSE;
  DWORD bytes = 0;
  if (WSAIoctl(handle, SIO_UDP_CONNRESET, &reportUnreachable, sizeof(reportUnreachable), nullptr, 0, &bytes, nullptr,
               nullptr) != 0) {
    throw std::system_error(LastSocketError(), "SIO_UDP_CONNRESET");
  }
}

ReceivedPacket ReceiveWithLocalAddress(NativeSocket socket, std::span<char> buffer) {
  const WindowsDatagram datagram = ReceiveMessage(socket, buffer);
  if (datagram.error) throw std::system_error(datagram.error, "receive");
  ReceivedPacket packet;
  packet.length = datagram.length;
  packet.sender = datagram.sender;
  packet.destination = datagram.destination;
  packet.localAddress = LocalAddressReached(datagram.destination, datagram.cardIndex);
  return packet;
}

bool SendsFromAnyLocalAddress() { return false; }

void SendFromAddress(NativeSocket socket, const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                     std::string_view payload) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(destination.port());
  to.sin_addr.s_addr = htonl(destination.address().to_v4().to_uint());
  // The socket is bound to `source`: the address leaves with the datagram as it is.
  const int sent = sendto(static_cast<SOCKET>(socket), payload.data(), static_cast<int>(payload.size()), 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  if (sent == SOCKET_ERROR) {
    // Taken before anything else runs: writing the addresses may reset it.
    const std::error_code error = LastSocketError();
    throw std::system_error(error, "send from " + source.to_string() + " to " + destination.address().to_string());
  }
}

void SendThroughCard(NativeSocket socket, unsigned cardIndex) {
  // In network byte order for IPv4.
  const DWORD index = htonl(cardIndex);
  if (setsockopt(static_cast<SOCKET>(socket), IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&index), sizeof(index)) != 0) {
    throw std::system_error(LastSocketError(), "IP_UNICAST_IF");
  }
}

CardDatagram TakeDatagramWithCard(NativeSocket socket, std::span<char> buffer) {
  // The socket does not block (the reply sockets are set so), and WSAEWOULDBLOCK says none waits.
  const WindowsDatagram taken = ReceiveMessage(socket, buffer);
  CardDatagram datagram;
  datagram.error = taken.error;
  if (taken.error) return datagram;
  datagram.length = taken.length;
  datagram.sender = taken.sender;
  datagram.cardIndex = taken.cardIndex;
  return datagram;
}

}  // namespace obrindel
