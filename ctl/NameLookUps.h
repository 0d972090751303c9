#pragma once

// Host names looked up all at once, before anything is sent, for what must know their addresses
// first: where a search goes (find --to), and which listed devices are one device.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace obrindel::ctl {

struct LookedUp {
  std::optional<std::uint32_t> address;  // as asio's to_uint() has it; nothing when it did not resolve
  std::string problem;                   // why not
};

// Each of `names` looked up on the engine's resolver, at most its number at once; waits for all.
std::map<std::string, LookedUp> LookUpAll(const std::vector<std::string>& names);

}  // namespace obrindel::ctl
