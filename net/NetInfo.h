#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace obrindel {

// One port of a device as its query answer describes it. Every member is optional because an
// entry that lacks one stops the table being read, and the record keeps what was set before.
struct NetInfo {
  std::optional<long long> mode;  // index into the mode names; range-checked where it is shown
  std::optional<nlohmann::json> ipMode;  // these four are kept as the device sent them
  std::optional<nlohmann::json> ip;
  std::optional<nlohmann::json> nwMask;
  std::optional<nlohmann::json> gateway;
  std::optional<bool> hardwareChecksum;
};

using NetInfos = std::map<std::string, NetInfo>;

}  // namespace obrindel
