#include "EmulatorProcess.h"

#include <QFile>
#include <stdexcept>

namespace obrindel::testing {

EmulatorProcess::EmulatorProcess(const QStringList& arguments, const QString& netns) {
  const QString emulator = QStringLiteral(OBRINDEL_EMULATOR_PATH);
  QStringList command = arguments;
  command << QStringLiteral("--log") << scratch.filePath(QStringLiteral("log"));
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (netns.isEmpty()) {
    process.start(emulator, command);
  } else {
    process.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns, emulator} + command);
  }
  if (!process.waitForStarted(5000)) throw std::runtime_error("the emulator did not start");
  while (!process.canReadLine()) {
    if (!process.waitForReadyRead(5000)) throw std::runtime_error("the emulator did not become ready");
  }
  if (process.readLine().trimmed() != "ready") throw std::runtime_error("the emulator did not say ready");
}

EmulatorProcess::~EmulatorProcess() {
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
}

std::vector<std::string> EmulatorProcess::LogLines() const {
  QFile log(scratch.filePath(QStringLiteral("log")));
  std::vector<std::string> lines;
  if (!log.open(QIODevice::ReadOnly)) return lines;
  while (!log.atEnd()) lines.push_back(log.readLine().trimmed().toStdString());
  return lines;
}

}  // namespace obrindel::testing
