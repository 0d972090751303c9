#include "net/PacketInfo.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>

namespace obrindel {
namespace {

sockaddr_in ToSockaddr(const asio::ip::udp::endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port());
  // to_v4() throws for an IPv6 endpoint, so only IPv4 destinations get through.
  address.sin_addr.s_addr = htonl(endpoint.address().to_v4().to_uint());
  return address;
}

// A message header for one datagram to or from `address`, with room for one packet-info record.
msghdr PacketInfoMessage(sockaddr_in& address, iovec& data, std::span<char> control) {
  // Holds pointers to the caller's address, data and control buffer, which must all outlive the
  // system call.
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof(address);
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  return message;
}

}  // namespace

void SendFromAddress(NativeSocket fd, const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                     std::string_view payload) {
  sockaddr_in to = ToSockaddr(destination);
  // iovec has no const form; sendmsg() only reads the bytes.
  iovec data{const_cast<char*>(payload.data()), payload.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message = PacketInfoMessage(to, data, control);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  // On sending, ipi_spec_dst is the source address to use. The interface index stays 0, which
  // leaves the choice of card to routing.
  info.ipi_spec_dst.s_addr = htonl(source.to_uint());
  std::memcpy(CMSG_DATA(header), &info, sizeof(info));

  ssize_t sent = 0;
  do {
    sent = sendmsg(fd, &message, 0);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    const int error = errno;  // before building the message, which may touch errno
    throw std::system_error(error, std::generic_category(),
                            "send from " + source.to_string() + " to " + destination.address().to_string());
  }
}

ReceivedPacket ReceiveWithLocalAddress(NativeSocket fd, std::span<char> buffer) {
  sockaddr_in from{};
  iovec data{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message = PacketInfoMessage(from, data, control);

  ssize_t received = 0;
  do {
    // With MSG_TRUNC the call returns the datagram's full length even when the buffer is smaller,
    // so packet.length can exceed buffer.size(): a caller must compare them before reading.
    received = recvmsg(fd, &message, MSG_TRUNC);
  } while (received < 0 && errno == EINTR);
  if (received < 0) throw std::system_error(errno, std::generic_category(), "receive");

  ReceivedPacket packet;
  packet.length = static_cast<std::size_t>(received);
  packet.sender = {asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
  // Without a packet-info record both addresses keep their defaults.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(header), sizeof(info));
      packet.localAddress = asio::ip::address_v4(ntohl(info.ipi_spec_dst.s_addr));
      packet.destination = asio::ip::address_v4(ntohl(info.ipi_addr.s_addr));
    }
  }
  return packet;
}

bool SendsFromAnyLocalAddress() { return true; }

void EnablePacketInfo(NativeSocket fd) {
  const int on = 1;
  if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0) {
    throw std::system_error(errno, std::generic_category(), "IP_PKTINFO");
  }
}

void SendThroughCard(NativeSocket fd, unsigned cardIndex) {
  // In network byte order for IPv4, as on Windows.
  const std::uint32_t index = htonl(cardIndex);
  if (setsockopt(fd, IPPROTO_IP, IP_UNICAST_IF, &index, sizeof(index)) != 0) {
    throw std::system_error(errno, std::generic_category(), "IP_UNICAST_IF");
  }
}

CardDatagram TakeDatagramWithCard(NativeSocket fd, std::span<char> buffer) {
  sockaddr_in from{};
  iovec data{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message = PacketInfoMessage(from, data, control);

  CardDatagram datagram;
  ssize_t received = 0;
  do {
    received = recvmsg(fd, &message, MSG_TRUNC | MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    datagram.error = std::error_code(errno, std::system_category());
    return datagram;
  }
  datagram.length = static_cast<std::size_t>(received);
  datagram.sender = {asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(header), sizeof(info));
      datagram.cardIndex = static_cast<unsigned>(info.ipi_ifindex);
    }
  }
  return datagram;
}

}  // namespace obrindel
