#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace obrindel::testing {

// A program run by a test to its end: what it wrote on standard output and error, and how it ended.
struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended it
  long peakKiB = -1;  // its peak resident memory
  double cpuSeconds = 0;  // the processor time it used, user and system
};

// A program started by a test with standard input from `input`, its standard output on a pipe and
// its standard output and error each on a pipe or, as `terminal` says, one of them or both on a
// pseudo-terminal (both on one, whose text is then all in `out`). Killed when the test lets go of
// it before it ended.
class RunningProgram {
 public:
  enum class OnTerminal { kNone, kError, kOutput, kBoth };
  explicit RunningProgram(std::vector<std::string> command, const std::string& input = {}, OnTerminal terminal = OnTerminal::kNone);
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  // Reads until standard output holds `lines` whole lines, or `timeout` passes; whether it does.
  bool WaitForLines(std::size_t lines, std::chrono::milliseconds timeout);
  void Signal(int signal);
  // Presses Ctrl-S on the program's terminal: from now on it takes nothing more from the program.
  void PauseTerminal();
  // Closes the reading end of the program's standard output, as a reader that has gone does.
  void CloseOutput();
  // Whether the program ends within `timeout`, with nothing read meanwhile.
  bool EndsWithin(std::chrono::milliseconds timeout) const;
  // Reads to the end of both streams and waits for the program: killed after `timeout`.
  ProgramRun Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // Reads what is there, waiting up to `wait`; false once both streams have ended.
  bool ReadSome(std::chrono::milliseconds wait);

  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  ProgramRun run;
};

// Runs `command` to its end.
ProgramRun RunProgram(std::vector<std::string> command, const std::string& input = {});

}  // namespace obrindel::testing
