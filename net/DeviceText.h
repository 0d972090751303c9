#pragma once

#include <cstdint>
#include <string>

namespace obrindel {

// A device as typed, listed or announced, read once (net/DeviceAddress.h's ReadDeviceText): what
// its text names. It goes on to the datagram as it is, read no more.
//
// "ADDRESS%CARD" names a device by its address and the card of this host it is reached through,
// for cells that each hold a device with one factory address, each behind its own card: requests
// to it leave through that card, and only answers that come in through it are taken.
struct DeviceText {
  enum class Kind {
    kAddress,  // a dotted quad of one host, in `address`
    kName,     // a host name, still to be resolved
    kRefused,  // empty, neither form, or an address that is no one host's: `problem` says which
  };
  Kind kind = Kind::kRefused;
  std::uint32_t address = 0;  // the IPv4 address as a number, as asio's to_uint() has it
  std::string problem;
  std::string text;  // as given
  std::string card = {};  // after "%", as given; empty for a device named without one
  unsigned cardIndex = 0;  // the system's index of `card`, read with the text; 0 without a card
};

}  // namespace obrindel
