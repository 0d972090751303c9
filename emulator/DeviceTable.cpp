#include "emulator/DeviceTable.h"

#include "emulator/DeviceMessages.h"
#include "net/PortModes.h"

#include <algorithm>
#include <stdexcept>

namespace obrindel::emulator {
namespace {

constexpr int kBadRequest = 400;

}  // namespace

DeviceTable::DeviceTable()
    : ports(nlohmann::ordered_json::array({PortEntry("eth0", 0, true, "192.0.2.10"), PortEntry("eth1", 1, false, "192.0.2.11"),
                                           PortEntry("eth2", 2, std::nullopt, "192.0.2.12"),
                                           PortEntry("wlan0", 0, std::nullopt, "192.0.2.13")})) {}

DeviceTable::DeviceTable(const nlohmann::ordered_json& table) : ports(table) {
  if (!ports.is_array()) throw std::runtime_error("a port table is a JSON array of port entries");
  for (const auto& port : ports) {
    if (!port.is_object() || !port.contains("name")) throw std::runtime_error("every port entry needs a \"name\"");
  }
}

nlohmann::ordered_json DeviceTable::QueryAnswer() const { return emulator::QueryAnswer(ports); }

nlohmann::ordered_json DeviceTable::Configure(const nlohmann::json& request) {
  const auto settings = request.find("netIfConfig");
  if (settings == request.end() || !settings->is_array() || settings->empty()) {
    return ConfigAnswer(kBadRequest, "no port settings");
  }
  // Check every setting before changing anything, so that a refused request changes nothing.
  for (const auto& setting : *settings) {
    if (!setting.is_object() || !setting.contains("name")) return ConfigAnswer(kBadRequest, "port setting without name");
    const auto known = std::find_if(ports.begin(), ports.end(),
                                    [&](const auto& port) { return port["name"] == setting["name"]; });
    if (known == ports.end()) return ConfigAnswer(kBadRequest, "unknown port " + setting["name"].dump());
    const auto mode = setting.find("mode");
    if (mode == setting.end() || !mode->is_number_integer() || !IsModeIndex(mode->get<long long>())) {
      return ConfigAnswer(kBadRequest, "bad mode");
    }
    const auto checksum = setting.find("hardwareChecksum");
    if (checksum != setting.end() && !checksum->is_boolean()) return ConfigAnswer(kBadRequest, "bad hardwareChecksum");
  }
  for (const auto& setting : *settings) {
    for (auto& port : ports) {
      if (port["name"] != setting["name"]) continue;
      port["mode"] = setting["mode"];
      if (setting.contains("hardwareChecksum")) port["hardwareChecksum"] = setting["hardwareChecksum"];
    }
  }
  return ConfigAnswer(200, "ok");
}

}  // namespace obrindel::emulator
