#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace obrindel::emulator {

// An emulated device's network ports, in the order its query answers list them. Copies share the
// table they began with and hold only what configurations changed, so that many devices are cheap.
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
  // What configurations have set on one port; what they have not set stays as it began.
  struct PortSetting {
    std::optional<std::uint8_t> mode;
    std::optional<bool> hardwareChecksum;
  };

  std::shared_ptr<const nlohmann::ordered_json> ports;
  std::vector<PortSetting> settings;  // empty until the first configuration, then one per port
};

}  // namespace obrindel::emulator
