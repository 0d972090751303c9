/*
 * Runs the emulator as a child process that logs the datagrams it receives to a scratch folder,
 * and turns that log into values a test can compare. The constructor returns only after the child
 * has printed "ready", so a test can send at once. The log is read afresh on each call, and
 * Datagrams and ReceivedByDevice both build on LogLines.
 */
#include "tests/support/EmulatorProcess.h"

#include "tests/support/ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace obrindel::testing {
namespace {

// The child's first line, which it writes once it listens, without a Windows build's carriage
// return; what came of it when none came.
std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 256) {
    pollfd waiting{fd, POLLIN, 0};
    // The five seconds apply to each character, not to the line. A timeout, the end of the pipe or
    // a failed read returns what came so far, which the constructor puts in its error.
    if (poll(&waiting, 1, 5000) != 1 || read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace

EmulatorProcess::EmulatorProcess(const std::vector<std::string>& arguments, const std::string& netns,
                                 const std::vector<std::string>& program) {
  std::string folder = (std::filesystem::temp_directory_path() / "obrindel-emulator-XXXXXX").string();
  // mkdtemp replaces the X's in `folder` itself, so the path is copied to `scratch` only
  // afterwards.
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no scratch folder for the emulator");
  scratch = folder;
  std::vector<std::string> command;
  if (!netns.empty()) command = {"ip", "netns", "exec", netns};
  if (program.empty()) {
    command.push_back(OBRINDEL_EMULATOR_PATH);
  } else {
    command.insert(command.end(), program.begin(), program.end());
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  command.push_back("--log");
  command.push_back((scratch / "log").string());
  const ChildProcess emulator = SpawnWithOutputPipe(std::move(command));
  pid = emulator.pid;
  const std::string line = FirstLine(emulator.output);
  close(emulator.output);
  if (line != "ready") {
    // A constructor that throws gets no destructor call, so the child is ended, reaped and its
    // folder removed here.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(scratch);
    throw std::runtime_error("the emulator did not become ready; it said: " + line);
  }
}

EmulatorProcess::~EmulatorProcess() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::error_code ignored;
  // The overload with an error code is used because a destructor must not throw.
  std::filesystem::remove_all(scratch, ignored);
}

std::string OwnReplyPortAsZero(std::string payload, std::uint16_t senderPort) {
  // Sent from 40001, a payload ending in "port": 40001} ends in "port": 0} afterwards; one that
  // names another port stays as it is, so a comparison shows the difference.
  const std::string own = "\"port\": " + std::to_string(senderPort) + "}";
  if (payload.ends_with(own)) payload.replace(payload.size() - own.size(), own.size(), "\"port\": 0}");
  return payload;
}

std::vector<EmulatorProcess::Logged> EmulatorProcess::Datagrams(std::size_t from) const {
  // Groups 3, 4 and 5 are the sender's port, the destination and the payload.
  static const std::regex kLine(R"((\d+) ([\d.]+):(\d+) ([\d.]+) (.*))");
  std::vector<Logged> datagrams;
  const std::vector<std::string> lines = LogLines();
  // A `from` at or past the end gives an empty result.
  for (std::size_t i = from; i < lines.size(); ++i) {
    std::smatch parts;
    if (!std::regex_match(lines[i], parts, kLine)) throw std::runtime_error("unexpected log line: " + lines[i]);
    datagrams.push_back({parts[4], OwnReplyPortAsZero(parts[5], static_cast<std::uint16_t>(std::stoul(parts[3])))});
  }
  return datagrams;
}

std::map<std::string, std::vector<std::string>> EmulatorProcess::ReceivedByDevice(std::size_t from) const {
  std::map<std::string, std::vector<std::string>> received;
  // Datagrams returns a fresh vector, so its payloads can be moved out.
  for (Logged& datagram : Datagrams(from)) received[datagram.destination].push_back(std::move(datagram.payload));
  return received;
}

std::vector<std::string> EmulatorProcess::LogLines() const {
  std::ifstream log(scratch / "log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace obrindel::testing
