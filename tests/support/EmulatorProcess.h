#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace obrindel::testing {

// The device emulator as a child process, optionally inside another network namespace.
class EmulatorProcess {
 public:
  // Starts the emulator with `arguments` and waits until it listens; `netns` names a namespace
  // made with `ip netns add`, or is empty for the test's own.
  explicit EmulatorProcess(const QStringList& arguments = {}, const QString& netns = {});
  ~EmulatorProcess();

  // Every datagram the emulator received so far: "<port> <sender address>:<port> <payload>".
  std::vector<std::string> LogLines() const;

 private:
  QTemporaryDir scratch;
  QProcess process;
};

}  // namespace obrindel::testing
