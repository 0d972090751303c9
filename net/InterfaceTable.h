#pragma once

#include "net/NetInfo.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace obrindel {

// A query answer's port list.
struct PortTable {
  bool listed = false;             // the answer had "netIfConfig"
  std::vector<std::string> names;  // in the device's order, repeats kept
  NetInfos ports;                  // the later entry of a repeated name wins
};

// Reads a query answer's "netIfConfig" into `table` and `names`, entry by entry. Returns false
// when the answer has no "netIfConfig". On a bad entry it throws std::runtime_error, leaving in
// `table` and `names` what the entries before it, and the bad entry up to its fault, put there.
bool ReadNetIfConfig(const nlohmann::json& answer, NetInfos& table, std::vector<std::string>& names);

// The record's mode as an index into the mode names; throws std::runtime_error when it is none.
int CheckedModeIndex(const NetInfo& record);

}  // namespace obrindel
