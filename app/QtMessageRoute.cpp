#include "app/QtMessageRoute.h"

#include <QString>
#include <mutex>

namespace obrindel {
namespace {

// Qt takes a plain function as its handler, called on any of its threads; this is where that
// function finds the way out. A thread that took the way keeps it alive until its message is
// passed, even while the route is being taken down.
struct Route {
  std::mutex mutex;
  Reporter::RelayFunction relay;
  QtMessageHandler previous = nullptr;
};

Route& TheRoute() {
  static Route route;
  return route;
}

}  // namespace

QtMessageRoute::QtMessageRoute(const Reporter& reports) {
  Route& route = TheRoute();
  const std::lock_guard lock(route.mutex);
  route.relay = reports.Relayer();
  route.previous = qInstallMessageHandler(&QtMessageRoute::Pass);
}

QtMessageRoute::~QtMessageRoute() {
  Route& route = TheRoute();
  QtMessageHandler previous = nullptr;
  {
    const std::lock_guard lock(route.mutex);
    route.relay = nullptr;
    previous = route.previous;
  }
  qInstallMessageHandler(previous);
}

void QtMessageRoute::Pass(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  Route& route = TheRoute();
  Reporter::RelayFunction relay;
  QtMessageHandler previous = nullptr;
  {
    const std::lock_guard lock(route.mutex);
    relay = route.relay;
    previous = route.previous;
  }
  if (type == QtFatalMsg || !relay) {
    if (previous != nullptr) previous(type, context, message);
    return;
  }
  const std::string line = qFormatLogMessage(type, context, message).toStdString();
  relay("qt: " + line, line);
}

}  // namespace obrindel
