#pragma once

#include "net/NativeSocket.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace obrindel {

// UDP at one port of every local IPv4 address, that sends from whichever of them it is told and
// hears what comes to any of them, each datagram with the local address it came to: the discovery
// listener searches from each card's address and hears the answers, the emulator answers each
// request from the address it was sent to.
//
// Where one socket can send from any local address (SendsFromAnyLocalAddress(): Linux), that is all
// one socket. Where it cannot (Windows), sending from an address first opens a socket bound to that
// address and the same port, beside the one bound to every address; as the most specific binding
// takes what comes to an address, each of these is watched as well.
class AnyAddressSocket {
 public:
  // Each is watched beside the others, at a cost per datagram that grows with their number.
  static constexpr std::size_t kDefaultMaxSources = 64;

  // Sets a socket's options before it is bound: broadcast, buffer sizes, sharing the port.
  using Configure = std::function<void(asio::ip::udp::socket&)>;

  // A socket that woke: it has datagrams waiting, or its wait failed.
  struct Wake {
    NativeSocket socket;
    bool everyAddress = true;  // the socket bound to every address, not one bound to a single address
    std::error_code failure;   // of the wait itself
  };
  // Takes what it will from a socket that woke; returns how long that socket then rests before it
  // is watched again (zero: at once), or nothing to watch it no more.
  using Reader = std::function<std::optional<std::chrono::milliseconds>(const Wake&)>;

  // Opens and binds the socket for every address at `port` (0: one the system chooses), with packet
  // information on. At most `maxSources` sockets for single addresses follow, where the system
  // needs them. Throws std::system_error.
  AnyAddressSocket(asio::io_context& io, std::uint16_t port, Configure configure,
                   std::size_t maxSources = kDefaultMaxSources);
  AnyAddressSocket(const AnyAddressSocket&) = delete;
  AnyAddressSocket& operator=(const AnyAddressSocket&) = delete;
  ~AnyAddressSocket();

  std::uint16_t Port() const { return port; }

  // From now on passes each of its sockets to `reader` on the io_context's thread whenever it wakes,
  // the sockets opened later too.
  void Watch(Reader reader);

  // Sends from `source`, a local address, and this port; to a unicast address out through card
  // `cardIndex` (0: as the routes choose). On the io_context's thread. Throws std::system_error.
  void SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination, std::string_view payload,
                unsigned cardIndex = 0);

 private:
  struct Member;

  Member& Open(const asio::ip::address_v4& address, bool everyAddress);
  void Await(Member& member);

  asio::io_context& io;
  Configure configure;
  std::size_t maxSources;
  std::uint16_t port = 0;
  Reader reader;
  std::vector<std::unique_ptr<Member>> members;  // the first is bound to every address
  std::map<asio::ip::address_v4, Member*> bySource;
};

}  // namespace obrindel
