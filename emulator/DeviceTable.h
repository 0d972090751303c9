#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace obrindel::emulator {

// The emulated device's network ports, in the order its query answers list them.
class DeviceTable {
 public:
  // A device with ports eth0, eth1, eth2 and wlan0 in every mode and checksum setting.
  DeviceTable();
  // Takes a JSON array of port entries; throws std::runtime_error when it is not one.
  explicit DeviceTable(const nlohmann::ordered_json& ports);

  // The answer to a query.
  nlohmann::ordered_json QueryAnswer() const;

  // Applies a configuration request and returns the answer: code 200 when every port setting
  // names a known port with a known mode, else a failure code with the reason.
  nlohmann::ordered_json Configure(const nlohmann::json& request);

 private:
  nlohmann::ordered_json ports;
};

}  // namespace obrindel::emulator
