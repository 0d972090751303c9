#pragma once

#include "net/NetInfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace obrindel {

// What the window shows for one port of the latest answer: its mode, its checksum setting, and
// whether that setting can be changed, taken from that port's record alone.
struct PortShown {
  std::optional<int> mode;        // the mode to show; none: the mode field is emptied
  bool checksumOffered = false;   // whether the checksum buttons take input
  std::optional<bool> checksum;   // the setting to show; none: the buttons keep what they show
  std::optional<std::string> fault;  // what is wrong with the record, for a report
};

// The checksum setting is offered for the ports named "eth0" and "eth1" only.
bool OffersChecksum(std::string_view portName);

// Shown when the user picks `name` from the port list: its mode, and for eth0 and eth1 its
// checksum setting (on where the device names none). Nothing when `name` is not in `ports`.
std::optional<PortShown> PortPicked(const NetInfos& ports, const std::string& name);

// Shown when an answer lists `name` first: as a pick shows it, and also a checksum setting that
// the device sent for a port that offers none.
std::optional<PortShown> PortAnswered(const NetInfos& ports, const std::string& name);

}  // namespace obrindel
