#pragma once

// A program run to its end or to a deadline, as the system runs one.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace obrindel::monitoring {

// What is kept of the program's standard error: enough for its reports.
inline constexpr std::size_t kMaxErrorBytes = 16 * 1024;

struct ChildEnd {
  enum class How { kExited, kSignalled, kKilledAtDeadline, kNotStarted };
  How how = How::kNotStarted;
  int status = 0;     // the exit status, or the signal that ended it
  std::string error;  // the start of what it wrote on standard error; or why it could not be started
  bool notFound = false;  // it could not be started as there is no such program
};

// Runs `command`, its first word looked up on PATH unless it holds a slash, with standard input
// and output on the null device, until it ends; at `deadline` it is killed.
ChildEnd RunChild(const std::vector<std::string>& command, std::chrono::steady_clock::time_point deadline);

}  // namespace obrindel::monitoring
