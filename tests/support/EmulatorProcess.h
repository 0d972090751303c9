#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace obrindel::testing {

// The device emulator as a child process, optionally inside another network namespace.
class EmulatorProcess {
 public:
  // Starts the emulator with `arguments` and waits until it listens; `netns` names a namespace
  // made with `ip netns add`, or is empty for the test's own. `program` is the command that starts
  // an emulator (the Windows build's under wine, say), or empty for this build's.
  explicit EmulatorProcess(const std::vector<std::string>& arguments = {}, const std::string& netns = {},
                           const std::vector<std::string>& program = {});
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;
  ~EmulatorProcess();

  // Every datagram the emulator received so far, one line each:
  // "<port> <sender address>:<sender port> <destination address> <payload>", the destination
  // 255.255.255.255 for a broadcast; without the carriage return a Windows build ends lines with.
  std::vector<std::string> LogLines() const;

 private:
  std::filesystem::path scratch;  // a folder of its own, for the log
  pid_t pid = -1;
};

}  // namespace obrindel::testing
