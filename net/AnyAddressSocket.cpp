#include "net/AnyAddressSocket.h"

#include "net/PacketInfo.h"

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <string>

namespace obrindel {

struct AnyAddressSocket::Member {
  Member(asio::io_context& io, bool everyAddress) : socket(io), rest(io), everyAddress(everyAddress) {}

  asio::ip::udp::socket socket;
  asio::steady_timer rest;
  bool everyAddress;
  unsigned card = 0;  // what it sends to a unicast address leaves through
};

AnyAddressSocket::AnyAddressSocket(asio::io_context& io, std::uint16_t chosenPort, Configure configure,
                                   std::size_t maxSources)
    : io(io), configure(std::move(configure)), maxSources(maxSources), port(chosenPort) {
  // With port 0 the system picks one at bind; storing it lets each later Open() bind to the same
  // port.
  port = Open(asio::ip::address_v4::any(), true).socket.local_endpoint().port();
}

AnyAddressSocket::~AnyAddressSocket() = default;

AnyAddressSocket::Member& AnyAddressSocket::Open(const asio::ip::address_v4& address, bool everyAddress) {
  auto member = std::make_unique<Member>(io, everyAddress);
  asio::ip::udp::socket& socket = member->socket;
  socket.open(asio::ip::udp::v4());
  // The sockets for single addresses share the port with the one bound to every address.
  if (!SendsFromAnyLocalAddress()) socket.set_option(asio::socket_base::reuse_address(true));
  if (configure) configure(socket);
  socket.bind({address, port});
  EnablePacketInfo(socket.native_handle());
  // Listed only once bound: if a step above throws, the socket closes and the list is unchanged.
  // The handlers in Await() keep a reference to the Member, which stays put as the vector grows
  // because the vector holds pointers.
  members.push_back(std::move(member));
  Member& opened = *members.back();
  if (reader) Await(opened);
  return opened;
}

void AnyAddressSocket::Watch(Reader chosen) {
  reader = std::move(chosen);
  for (const auto& member : members) Await(*member);
}

void AnyAddressSocket::SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                                std::string_view payload, unsigned cardIndex) {
  const auto send = [&](Member& sender) {
    if (sender.card != cardIndex) {
      SendThroughCard(sender.socket.native_handle(), cardIndex);
      sender.card = cardIndex;
    }
    SendFromAddress(sender.socket.native_handle(), source, destination, payload);
  };
  if (SendsFromAnyLocalAddress()) return send(*members.front());
  auto sender = bySource.find(source);
  if (sender == bySource.end()) {
    if (bySource.size() >= maxSources) {
      throw std::system_error(std::make_error_code(std::errc::too_many_files_open),
                              "send from " + source.to_string() + ": sockets for " + std::to_string(maxSources) +
                                  " other addresses are open");
    }
    sender = bySource.emplace(source, &Open(source, false)).first;
  }
  send(*sender->second);
}

void AnyAddressSocket::Await(Member& member) {
  member.socket.async_wait(asio::socket_base::wait_read, [this, &member](const std::error_code& waited) {
    if (waited == asio::error::operation_aborted) return;  // closing: `this` may be gone
    const std::optional<std::chrono::milliseconds> rest =
        reader({member.socket.native_handle(), member.everyAddress, waited});
    if (!rest) return;
    if (rest->count() == 0) {
      Await(member);
      return;
    }
    // No wait is pending during the rest, so a socket that stays readable or faulty cannot wake
    // the reader until the timer ends.
    member.rest.expires_after(*rest);
    member.rest.async_wait([this, &member](const std::error_code& error) {
      if (!error) Await(member);
    });
  });
}

}  // namespace obrindel
