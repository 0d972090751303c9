#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace obrindel::testing {

ChildProcess SpawnWithOutputPipe(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // posix_spawn rather than fork: a forked child of a multi-threaded, sanitized test process
  // runs instrumented code that confuses ThreadSanitizer.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    throw std::system_error(spawned, std::generic_category(), "starting " + command.front());
  }
  return {pid, output[0]};
}

}  // namespace obrindel::testing
