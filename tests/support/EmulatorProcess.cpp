#include "tests/support/EmulatorProcess.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace obrindel::testing {
namespace {

// The child's first line, which it writes once it listens; what came of it when none came.
std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 256) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 5000) != 1 || read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

EmulatorProcess::EmulatorProcess(const std::vector<std::string>& arguments, const std::string& netns) {
  std::vector<std::string> command;
  if (!netns.empty()) command = {"ip", "netns", "exec", netns};
  command.push_back(OBRINDEL_EMULATOR_PATH);
  command.insert(command.end(), arguments.begin(), arguments.end());
  command.push_back("--log");
  command.push_back(scratch.filePath(QStringLiteral("log")).toStdString());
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
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    throw std::system_error(spawned, std::generic_category(), "starting the emulator");
  }
  const std::string line = FirstLine(output[0]);
  close(output[0]);
  if (line != "ready") {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("the emulator did not become ready; it said: " + line);
  }
}

EmulatorProcess::~EmulatorProcess() {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::vector<std::string> EmulatorProcess::LogLines() const {
  QFile log(scratch.filePath(QStringLiteral("log")));
  std::vector<std::string> lines;
  if (!log.open(QIODevice::ReadOnly)) return lines;
  while (!log.atEnd()) lines.push_back(log.readLine().trimmed().toStdString());
  return lines;
}

}  // namespace obrindel::testing
