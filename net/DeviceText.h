#pragma once

#include <cstdint>
#include <string>

namespace obrindel {

// A device as typed, listed or announced, read once (net/DeviceAddress.h's ReadDeviceText): what
// its text names. It goes on to the datagram as it is, read no more.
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
};

}  // namespace obrindel
