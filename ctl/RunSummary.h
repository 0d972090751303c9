#pragma once

// What --summary writes at the end of a run: its counts as one JSON object on one line, for a
// script or a monitoring check that reads no people's text, and the file it goes to.

#include "ctl/Arguments.h"
#include "engine/WorkResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace obrindel::ctl {

// {"command": "check", "devices": 12, "lines": 240, "results": {"ok": 237, "mismatch": 2,
// "no-answer": 1}, "changed": 0, "unanswered": 1, "elapsedMs": 1234, "exit": 1}
class RunSummary {
 public:
  explicit RunSummary(Command command) : command(command) {}

  // A device that got a result, by its DeviceKey(): whether any request went to it, and whether
  // it answered any. Said once for each of its lines.
  void Device(const std::string& key, bool asked, bool answered);
  // The same for a device of the work, by its number (Result::deviceNumber), which takes a byte
  // rather than its key.
  void Device(std::size_t number, bool asked, bool answered);
  // `lines` result lines with `outcome` (for check: ports compared), of which `changed` sent a
  // configuration that the device took.
  void Lines(Outcome outcome, std::size_t lines = 1, std::size_t changed = 0);
  // A result line without an outcome: a device that answered a search.
  void Line() { ++lines; }

  // The object, and a line feed.
  std::string Text(std::chrono::milliseconds elapsed, int exit) const;

 private:
  struct Heard {
    bool asked = false;
    bool answered = false;
  };

  Command command;
  std::unordered_map<std::string, Heard> devices;
  std::vector<std::uint8_t> numbered;  // by number: 1 heard of, 2 asked, 4 answered
  std::size_t numberedDevices = 0;
  std::size_t lines = 0;
  std::map<Outcome, std::size_t> results;  // in the order of Outcome
  std::size_t changed = 0;
};

// Where --summary goes: the file is written whole or not at all (as FILE.tmp, then renamed), so
// that a reader never sees part of it. It is opened when this is made, before anything is sent, so
// that a file that cannot be written is an input error.
class SummaryFile {
 public:
  // Throws InputError, with the system's reason, when `path` cannot be written.
  explicit SummaryFile(std::string path);
  SummaryFile(const SummaryFile&) = delete;
  SummaryFile& operator=(const SummaryFile&) = delete;
  // Takes away FILE.tmp when nothing was written.
  ~SummaryFile();

  // Writes `text` as the file's content; why that failed, or "".
  std::string Write(const std::string& text);

 private:
  std::string path;
  std::string partial;  // FILE.tmp
  std::FILE* file = nullptr;
};

}  // namespace obrindel::ctl
