/*
 * Keeps one device's ports as a shared, constant starting table plus a list of changes matched to
 * it by index. Configure checks a whole request and then records its settings in that list;
 * QueryAnswer lays the list over a copy of the table. The starting table is never written, so
 * configuring one copy leaves the others as they were.
 */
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
    : DeviceTable(nlohmann::ordered_json::array({PortEntry("eth0", 0, true, "192.0.2.10"),
                                                 PortEntry("eth1", 1, false, "192.0.2.11"),
                                                 PortEntry("eth2", 2, std::nullopt, "192.0.2.12"),
                                                 PortEntry("wlan0", 0, std::nullopt, "192.0.2.13")})) {}

DeviceTable::DeviceTable(const nlohmann::ordered_json& table)
    : ports(std::make_shared<const nlohmann::ordered_json>(table)) {
  if (!ports->is_array()) throw std::runtime_error("a port table is a JSON array of port entries");
  for (const auto& port : *ports) {
    // Later lookups read the name of a constant entry without checking, which is valid only if the
    // member exists. An empty array passes, and then every setting names an unknown port.
    if (!port.is_object() || !port.contains("name")) throw std::runtime_error("every port entry needs a \"name\"");
  }
}

nlohmann::ordered_json DeviceTable::QueryAnswer() const {
  nlohmann::ordered_json current = *ports;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (settings[i].mode) current[i]["mode"] = static_cast<int>(*settings[i].mode);
    if (settings[i].hardwareChecksum) current[i]["hardwareChecksum"] = *settings[i].hardwareChecksum;
  }
  // The namespace must be named here, since the member function of the same name hides the free
  // one.
  return emulator::QueryAnswer(std::move(current));
}

nlohmann::ordered_json DeviceTable::Configure(const nlohmann::json& request) {
  const auto requested = request.find("netIfConfig");
  if (requested == request.end() || !requested->is_array() || requested->empty()) {
    return ConfigAnswer(kBadRequest, "no port settings");
  }
  // Check every setting before changing anything, so that a refused request changes nothing.
  for (const auto& setting : *requested) {
    if (!setting.is_object() || !setting.contains("name")) return ConfigAnswer(kBadRequest, "port setting without name");
    const auto known = std::find_if(ports->begin(), ports->end(),
                                    [&](const auto& port) { return port["name"] == setting["name"]; });
    if (known == ports->end()) return ConfigAnswer(kBadRequest, "unknown port " + setting["name"].dump());
    const auto mode = setting.find("mode");
    // The mode is required even when only the checksum is to change. It is tested at full width
    // because it is stored in 8 bits, where 256 would become 0.
    if (mode == setting.end() || !mode->is_number_integer() || !IsModeIndex(mode->get<long long>())) {
      return ConfigAnswer(kBadRequest, "bad mode");
    }
    const auto checksum = setting.find("hardwareChecksum");
    if (checksum != setting.end() && !checksum->is_boolean()) return ConfigAnswer(kBadRequest, "bad hardwareChecksum");
  }
  settings.resize(ports->size());
  for (const auto& setting : *requested) {
    // The search runs on after a match, so entries that share a name are all set. If a request
    // names a port twice, the later mode wins.
    for (std::size_t i = 0; i < ports->size(); ++i) {
      if ((*ports)[i]["name"] != setting["name"]) continue;
      settings[i].mode = static_cast<std::uint8_t>(setting["mode"].get<int>());
      // An omitted checksum keeps its earlier value: eth1 starts with false and still reports
      // false after a request that gives only mode 2.
      if (setting.contains("hardwareChecksum")) settings[i].hardwareChecksum = setting["hardwareChecksum"].get<bool>();
    }
  }
  return ConfigAnswer(200, "ok");
}

}  // namespace obrindel::emulator
