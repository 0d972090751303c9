#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace obrindel::testing {

// `payload` with the reply port it names written as 0 where that is `senderPort`, the port it was
// sent from, as every request's must be: the bytes are otherwise the same whichever port it was
// given.
std::string OwnReplyPortAsZero(std::string payload, std::uint16_t senderPort);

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

  // A datagram of the log: the address it went to and its payload, its own reply port as 0.
  struct Logged {
    std::string destination;
    std::string payload;
  };
  // Those of the log from line `from` on, in order; throws std::runtime_error at a line that is
  // not of the log's form.
  std::vector<Logged> Datagrams(std::size_t from = 0) const;
  // The payloads each address got, in order, from line `from` on.
  std::map<std::string, std::vector<std::string>> ReceivedByDevice(std::size_t from = 0) const;

 private:
  std::filesystem::path scratch;  // a folder of its own, for the log
  pid_t pid = -1;
};

}  // namespace obrindel::testing
