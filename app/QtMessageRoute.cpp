#include "app/QtMessageRoute.h"

#include <QString>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace obrindel {
namespace {

// Qt takes a plain function as its handler, called on any of its threads; this is where that
// function finds the way out. A thread that took the way keeps it alive until its message is
// passed, even while the route is being taken down.
struct Route {
  std::mutex mutex;
  Reporter::RelayFunction relay;
  QtMessageHandler previous = nullptr;
  // While Qt starts: what it said so far, and what ends the program where it cannot start.
  std::function<void()> failedToStart;
  std::vector<std::string> held;
};

// Qt says a few lines as it starts; more would be one of its warnings in a loop.
constexpr std::size_t kHeldLimit = 64;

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
    route.failedToStart = nullptr;
    route.held.clear();
    previous = route.previous;
  }
  qInstallMessageHandler(previous);
}

void QtMessageRoute::HoldUntilStarted(std::function<void()> failed) {
  Route& route = TheRoute();
  const std::lock_guard lock(route.mutex);
  route.failedToStart = std::move(failed);
}

void QtMessageRoute::Started() {
  Route& route = TheRoute();
  std::vector<std::string> held;
  Reporter::RelayFunction relay;
  {
    const std::lock_guard lock(route.mutex);
    route.failedToStart = nullptr;
    held.swap(route.held);
    relay = route.relay;
  }
  if (!relay) return;
  for (const std::string& line : held) relay("qt: " + line, line);
}

void QtMessageRoute::Pass(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  Route& route = TheRoute();
  Reporter::RelayFunction relay;
  QtMessageHandler previous = nullptr;
  std::function<void()> failedToStart;
  {
    const std::lock_guard lock(route.mutex);
    relay = route.relay;
    previous = route.previous;
    failedToStart = route.failedToStart;
  }
  if (type == QtFatalMsg && failedToStart) failedToStart();  // does not return
  if (type == QtFatalMsg || !relay) {
    if (previous != nullptr) previous(type, context, message);
    return;
  }
  const std::string line = qFormatLogMessage(type, context, message).toStdString();
  if (failedToStart) {
    const std::lock_guard lock(route.mutex);
    if (route.failedToStart && route.held.size() < kHeldLimit) {
      route.held.push_back(line);
      return;
    }
  }
  relay("qt: " + line, line);
}

}  // namespace obrindel
