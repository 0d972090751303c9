#pragma once

#include <fstream>
#include <string>

namespace obrindel::testing {

// A memory figure of this process from /proc/self/status, in KiB: "VmRSS" (resident now) or
// "VmHWM" (resident at its peak); -1 when there is no such line.
inline long StatusKiB(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

}  // namespace obrindel::testing
