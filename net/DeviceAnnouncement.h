#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace obrindel {

// Adds the address that a discovery answer announces in "ipAddr" to `devices` unless it is
// listed already. Returns whether the list grew. A message without "ipAddr" adds nothing;
// one whose "ipAddr" is not text throws std::runtime_error.
bool AddAnnouncedDevice(const nlohmann::json& answer, std::vector<std::string>& devices);

}  // namespace obrindel
