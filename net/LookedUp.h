#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace obrindel {

// What a host name came to when it was looked up.
struct LookedUp {
  std::optional<std::uint32_t> address;  // as asio's to_uint() has it; nothing when it did not resolve
  std::string problem;                   // why not
};

}  // namespace obrindel
