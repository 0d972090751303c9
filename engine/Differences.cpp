#include "engine/Differences.h"

#include <algorithm>

namespace obrindel {
namespace {

// "eth0, eth1 and wlan0"
std::string NameList(const std::vector<PortEntry>& ports) {
  std::string list;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) list += i + 1 == ports.size() ? " and " : ", ";
    list += ports[i].name;
  }
  return list;
}

}  // namespace

std::vector<Difference> Differences(const Result& answer, const std::vector<Expected>& expected) {
  // An answer that lists a port twice is invalid, but says what it lists of the other ports.
  const bool answered = answer.outcome == Outcome::kOk || (answer.outcome == Outcome::kInvalid && !answer.repeated.empty());
  std::vector<Difference> differences;
  for (const Expected& port : expected) {
    Difference difference{answer.device, answer.address, port, Outcome::kMismatch, {}, std::nullopt, std::nullopt};
    const auto entry = std::find_if(answer.ports.begin(), answer.ports.end(), [&](const PortEntry& p) { return p.name == port.port; });
    if (!answered) {
      difference.outcome = answer.outcome;
      difference.message = answer.message;
    } else if (!port.Recorded()) {
      difference.outcome = Outcome::kUnrecorded;
      difference.message = "the device answers, but its ports were never recorded: " + port.recordedAt + " holds its result " +
                           port.unrecorded + " and no port; make the record again";
    } else if (std::find(answer.repeated.begin(), answer.repeated.end(), port.port) != answer.repeated.end()) {
      difference.outcome = Outcome::kInvalid;
      difference.message = "the device lists port " + port.port + " more than once, so its answer cannot say which setting it has";
    } else if (entry == answer.ports.end()) {
      difference.outcome = Outcome::kNoPort;
      difference.message = answer.ports.empty() ? "the device lists no ports"
                                                : "the device lists no port " + port.port + "; it lists " + NameList(answer.ports);
    } else {
      const bool modeDiffers = entry->mode != port.mode;
      const bool checksumDiffers = port.checksum && entry->checksum != port.checksum;
      if (!modeDiffers && !checksumDiffers) continue;
      difference.foundMode = entry->mode;
      difference.foundChecksum = entry->checksum;
      if (modeDiffers) difference.message = "the device shows mode " + std::to_string(entry->mode);
      if (checksumDiffers) difference.message += (modeDiffers ? " and " : "the device shows ") + ChecksumWords(entry->checksum);
    }
    differences.push_back(std::move(difference));
  }
  return differences;
}

}  // namespace obrindel
