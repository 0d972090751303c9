#pragma once

#include <map>
#include <optional>
#include <string>

namespace obrindel {

// One port of a device as its query answer describes it. Every member is optional because an
// entry that lacks one stops the table being read, and the record keeps what was set before.
struct NetInfo {
  std::optional<long long> mode;  // index into the mode names; range-checked where it is shown
  std::optional<std::string> ipMode;  // these four are kept as the device sent them, as JSON text
  std::optional<std::string> ip;
  std::optional<std::string> nwMask;
  std::optional<std::string> gateway;
  std::optional<bool> hardwareChecksum;
};

using NetInfos = std::map<std::string, NetInfo>;

}  // namespace obrindel
