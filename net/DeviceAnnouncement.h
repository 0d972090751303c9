#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

namespace obrindel {

// Announced device addresses in order of first announcement, without repeats; a look-up costs
// the same however many thousands of devices answered.
class DeviceList {
 public:
  // Appends `address` unless it is listed; returns whether it was appended.
  bool Add(const std::string& address);
  void Clear();
  const std::vector<std::string>& Addresses() const { return addresses; }

 private:
  std::vector<std::string> addresses;
  std::unordered_set<std::string> listed;
};

// Adds the address that a discovery answer announces in "ipAddr" to `devices`. Returns whether
// the list grew. A message without "ipAddr" adds nothing; one whose "ipAddr" is not text throws
// std::runtime_error.
bool AddAnnouncedDevice(const nlohmann::json& answer, DeviceList& devices);

}  // namespace obrindel
