#include "engine/RunCounts.h"

#include "engine/WorkList.h"

#include <algorithm>

namespace obrindel {

void RunCounts::Device(const std::string& key, bool asked, bool answered) {
  Heard& heard = devices[key];
  heard.asked = heard.asked || asked;
  heard.answered = heard.answered || answered;
}

void RunCounts::Device(std::size_t number, bool asked, bool answered) {
  if (number >= numbered.size()) numbered.resize(std::max(number + 1, numbered.size() * 2));
  std::uint8_t& heard = numbered[number];
  if (heard == 0) ++numberedDevices;
  heard |= static_cast<std::uint8_t>(1 | (asked ? 2 : 0) | (answered ? 4 : 0));
}

void RunCounts::Lines(Outcome outcome, std::size_t count, std::size_t changedLines) {
  if (count == 0) return;
  lines += count;
  results[outcome] += count;
  changed += changedLines;
}

std::size_t RunCounts::Unanswered() const {
  std::size_t unanswered = 0;
  for (const auto& [key, heard] : devices) unanswered += heard.asked && !heard.answered ? 1 : 0;
  for (const std::uint8_t heard : numbered) unanswered += (heard & 6) == 2 ? 1 : 0;
  return unanswered;
}

WorkTally::WorkTally(const WorkList& work, bool onePerDevice)
    : lines(onePerDevice ? work.DeviceCount() : work.KeptCount()), devices(work.DeviceCount()), failedDevice(work.Size(), false) {}

void WorkTally::Count(const Result& result, bool failed) {
  if (!failed) return;
  ++failedLines;
  if (!failedDevice[result.deviceNumber]) ++failedDevices;
  failedDevice[result.deviceNumber] = true;
}

}  // namespace obrindel
