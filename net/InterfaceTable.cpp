/*
 * Turns the port list of a device's JSON answer into records keyed by port name, and checks a
 * stored mode before it serves as an index. Reading writes straight into the caller's table, so a
 * throw can leave a partly filled record behind. A mode is checked for type and 64-bit fit while
 * reading; whether it names a known mode waits for CheckedModeIndex.
 */
#include "net/InterfaceTable.h"

#include "net/PortModes.h"

#include <nlohmann/json.hpp>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace obrindel {
namespace {

const nlohmann::json& RequiredMember(const nlohmann::json& entry, const char* name) {
  const auto member = entry.find(name);
  if (member == entry.end()) throw std::runtime_error(std::string("port entry has no \"") + name + "\"");
  return *member;
}

}  // namespace

bool ReadNetIfConfig(const nlohmann::json& answer, NetInfos& table, std::vector<std::string>& names) {
  const auto config = answer.find("netIfConfig");
  if (config == answer.end()) return false;
  if (!config->is_array()) throw std::runtime_error("\"netIfConfig\" is not an array");

  for (const nlohmann::json& entry : *config) {
    if (!entry.is_object()) throw std::runtime_error("port entry is not an object");
    const nlohmann::json& name = RequiredMember(entry, "name");
    if (!name.is_string()) throw std::runtime_error("port entry's \"name\" is not text");
    names.push_back(name.get<std::string>());
    // A fresh NetInfo clears what an earlier entry of the same name left; otherwise a repeat
    // without "hardwareChecksum" would inherit the old value.
    NetInfo& record = table[names.back()] = NetInfo{};
    const nlohmann::json& mode = RequiredMember(entry, "mode");
    if (!mode.is_number_integer()) throw std::runtime_error("port entry's \"mode\" is not an integer");
    // An index is small; one beyond what a signed 64-bit number holds would read as another.
    if (mode.is_number_unsigned() && mode.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<long long>::max())) {
      throw std::runtime_error("port entry's \"mode\" " + mode.dump() + " is out of range");
    }
    record.mode = mode.get<long long>();
    record.ipMode = RequiredMember(entry, "ipMode").dump();
    record.ip = RequiredMember(entry, "ip").dump();
    record.nwMask = RequiredMember(entry, "nwMask").dump();
    record.gateway = RequiredMember(entry, "gateway").dump();
    if (const auto checksum = entry.find("hardwareChecksum"); checksum != entry.end()) {
      if (!checksum->is_boolean()) throw std::runtime_error("port entry's \"hardwareChecksum\" is not a boolean");
      record.hardwareChecksum = checksum->get<bool>();
    }
  }
  return true;
}

int CheckedModeIndex(const NetInfo& record) {
  if (!record.mode) throw std::runtime_error("port has no mode");
  if (!IsModeIndex(*record.mode)) {
    throw std::runtime_error("port mode " + std::to_string(*record.mode) + " is not a known mode");
  }
  // The cast loses nothing, since IsModeIndex has limited the value to 0 through 2.
  return static_cast<int>(*record.mode);
}

}  // namespace obrindel
