/*
 * Reads one port's record out of an answer and works out what the window shows for it;
 * PortAnswered() builds on PortPicked().
 */
#include "engine/PortView.h"

#include "net/PortModes.h"

namespace obrindel {

bool OffersChecksum(std::string_view portName) { return portName == "eth0" || portName == "eth1"; }

std::optional<PortShown> PortPicked(const NetInfos& ports, const std::string& name) {
  const auto record = ports.find(name);
  if (record == ports.end()) return std::nullopt;
  const NetInfo& port = record->second;
  PortShown shown;
  if (!port.mode) {
    // A fault leaves `mode` empty, but the checksum below is still worked out.
    shown.fault = "port \"" + name + "\" has no mode";
  } else if (!IsModeIndex(*port.mode)) {
    shown.fault = "port mode " + std::to_string(*port.mode) + " is not a known mode";
  } else {
    shown.mode = static_cast<int>(*port.mode);
  }
  shown.checksumOffered = OffersChecksum(name);
  if (shown.checksumOffered) shown.checksum = port.hardwareChecksum.value_or(true);
  return shown;
}

std::optional<PortShown> PortAnswered(const NetInfos& ports, const std::string& name) {
  std::optional<PortShown> shown = PortPicked(ports, name);
  if (shown) {
    const std::optional<bool> sent = ports.at(name).hardwareChecksum;
    // An "eth2" sent with false shows false though `checksumOffered` stays false; for "eth0" this
    // changes nothing.
    if (sent) shown->checksum = sent;
  }
  return shown;
}

}  // namespace obrindel
