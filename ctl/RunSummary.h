#pragma once

// What --summary writes at the end of a run: its counts as one JSON object on one line, for a
// script or a monitoring check that reads no people's text, and the file it goes to.

#include "ctl/Arguments.h"
#include "engine/RunCounts.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace obrindel::ctl {

// {"command": "check", "devices": 12, "lines": 240, "results": {"ok": 237, "mismatch": 2,
// "no-answer": 1}, "changed": 0, "unanswered": 1, "elapsedMs": 1234, "exit": 1}
class RunSummary : public RunCounts {
 public:
  explicit RunSummary(Command command) : command(command) {}

  // The object, and a line feed.
  std::string Text(std::chrono::milliseconds elapsed, int exit) const;

 private:
  Command command;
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
