#include "tests/support/EmulatorProcess.h"

#include "tests/support/ChildProcess.h"

#include <QFile>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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
  const ChildProcess emulator = SpawnWithOutputPipe(std::move(command));
  pid = emulator.pid;
  const std::string line = FirstLine(emulator.output);
  close(emulator.output);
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
