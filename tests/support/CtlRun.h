#pragma once

// obrindelctl as its users run it, from tests built with OBRINDELCTL_PATH: the real program as a
// child process, and what it wrote, line by line.

#include "tests/support/ProgramRun.h"

#include <sstream>
#include <string>
#include <vector>

namespace obrindel::testing {

inline ProgramRun RunCtl(std::vector<std::string> args, const std::string& input = {}) {
  args.insert(args.begin(), OBRINDELCTL_PATH);
  return RunProgram(std::move(args), input);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace obrindel::testing
