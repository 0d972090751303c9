#pragma once

#include <asio/ip/address_v4.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obrindel {

// This host's network cards and their IPv4 addresses, as the system tells them now. The one place
// that knows how the system lists them.
struct LocalAddress {
  std::string card;  // the card's name, for instance "eth0"
  asio::ip::address_v4 address;
  bool up = false;
  bool broadcast = false;  // the card can broadcast
  bool loopback = false;
  unsigned prefixLength = 32;  // of the card's network: 24 for a /24
  // The broadcast address set on the card, where the card can broadcast and one is set: one
  // address that reaches every host of that network, never one device. (The system also takes
  // the network's last address as its broadcast address; NetworkBroadcast() says which that is.)
  std::optional<asio::ip::address_v4> broadcastAddress;
};

// The last address of `local`'s network, which reaches every host on it, for networks larger
// than two addresses; nothing for others.
inline std::optional<asio::ip::address_v4> NetworkBroadcast(const LocalAddress& local) {
  if (local.prefixLength >= 31) return std::nullopt;
  const std::uint32_t hosts = 0xffffffffu >> local.prefixLength;
  return asio::ip::address_v4(local.address.to_uint() | hosts);
}

// Every IPv4 address of every card, in the system's order. Throws std::system_error when the cards
// cannot be read.
std::vector<LocalAddress> ReadLocalAddresses();

// The name of the card with the system's index `index`, or "" when there is none.
std::string CardName(unsigned index);

}  // namespace obrindel
