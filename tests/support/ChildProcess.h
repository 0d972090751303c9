#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace obrindel::testing {

// A program started by a test or benchmark, its standard output on a pipe that the caller reads
// and closes; the caller also waits for it.
struct ChildProcess {
  pid_t pid;
  int output;
};

// Starts `command` (its first word looked up on PATH unless it holds a slash); throws
// std::system_error when it cannot be started.
ChildProcess SpawnWithOutputPipe(std::vector<std::string> command);

}  // namespace obrindel::testing
