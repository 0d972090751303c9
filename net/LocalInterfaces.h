#pragma once

#include <asio/ip/address_v4.hpp>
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
  // The card's network's own broadcast address, where the card can broadcast: one address that
  // reaches every host of that network, never one device.
  std::optional<asio::ip::address_v4> broadcastAddress;
};

// The broadcast address of the network that `address` is on: every host bit set; none for a /31 or
// a /32, which have no room for one.
inline std::optional<asio::ip::address_v4> NetworkBroadcastAddress(const asio::ip::address_v4& address, unsigned prefixLength) {
  if (prefixLength >= 31) return std::nullopt;
  return asio::ip::address_v4(address.to_uint() | (0xffffffffu >> prefixLength));
}

// Every IPv4 address of every card, in the system's order. Throws std::system_error when the cards
// cannot be read.
std::vector<LocalAddress> ReadLocalAddresses();

// The name of the card with the system's index `index`, or "" when there is none.
std::string CardName(unsigned index);

// The system's index of the card named `card` (on Windows its name as Windows shows it, or its
// index in decimal), or nothing when this host has no such card now.
std::optional<unsigned> CardIndex(const std::string& card);

// Whether the card named `card` (as for CardIndex()) is this host's loopback, which reaches this
// host alone and never a device; false for a card this host lacks.
bool IsLoopbackCard(const std::string& card);

}  // namespace obrindel
