#include "app/QtMessageRoute.h"

#include <QString>

namespace obrindel {

Reporter* QtMessageRoute::target = nullptr;
QtMessageHandler QtMessageRoute::previous = nullptr;

QtMessageRoute::QtMessageRoute(Reporter& reports) {
  target = &reports;
  previous = qInstallMessageHandler(&QtMessageRoute::Pass);
}

QtMessageRoute::~QtMessageRoute() {
  qInstallMessageHandler(previous);
  target = nullptr;
}

void QtMessageRoute::Pass(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg || target == nullptr) {
    if (previous != nullptr) previous(type, context, message);
    return;
  }
  const std::string line = qFormatLogMessage(type, context, message).toStdString();
  target->Relay("qt: " + line, line);
}

}  // namespace obrindel
