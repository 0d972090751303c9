#pragma once

// What a run did, counted as it goes, as facts that anyone may put in words: the devices it heard
// of, asked and heard from, its result lines by outcome, and what failed of its work.

#include "engine/WorkResult.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace obrindel {

class WorkList;

class RunCounts {
 public:
  // A device that got a result, by a key that tells devices apart: whether any request went to
  // it, and whether it answered any. Said once for each of its lines.
  void Device(const std::string& key, bool asked, bool answered);
  // The same for a device of the work, by its number (Result::deviceNumber), which takes a byte
  // rather than its key.
  void Device(std::size_t number, bool asked, bool answered);
  // `lines` result lines with `outcome` (for check: ports compared), of which `changed` sent a
  // configuration that the device took.
  void Lines(Outcome outcome, std::size_t lines = 1, std::size_t changed = 0);
  // A result line without an outcome: a device that answered a search.
  void Line() { ++lines; }

  std::size_t Devices() const { return devices.size() + numberedDevices; }
  std::size_t LineCount() const { return lines; }
  const std::map<Outcome, std::size_t>& Results() const { return results; }  // in the order of Outcome
  std::size_t Changed() const { return changed; }
  // The devices asked that never answered.
  std::size_t Unanswered() const;

 private:
  struct Heard {
    bool asked = false;
    bool answered = false;
  };

  std::unordered_map<std::string, Heard> devices;
  std::vector<std::uint8_t> numbered;  // by number: 1 heard of, 2 asked, 4 answered
  std::size_t numberedDevices = 0;
  std::size_t lines = 0;
  std::map<Outcome, std::size_t> results;
  std::size_t changed = 0;
};

// What failed of the work, line by line and device by device: a device may stand on several lines.
struct WorkTally {
  // The work of `work`; with `onePerDevice` (check) a device's lines are one line of work.
  WorkTally(const WorkList& work, bool onePerDevice);
  // The result of a line, and whether it counts as a failure.
  void Count(const Result& result, bool failed);

  std::size_t lines = 0;
  std::size_t failedLines = 0;
  std::size_t devices = 0;
  std::size_t failedDevices = 0;

 private:
  std::vector<bool> failedDevice;  // by device number (Result::deviceNumber)
};

}  // namespace obrindel
