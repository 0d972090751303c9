#pragma once

#include "engine/Reporter.h"

#include <QtGlobal>
#include <functional>

namespace obrindel {

// While it lives, Qt's own messages (warnings of the toolkit and its platform plugin) leave
// through `reports` like the program's reports, instead of being written by the thread that has
// them, where a blocked standard error would freeze the window. Made before the application
// object, so that none of Qt's messages can take the blocking way. A fatal message still goes Qt's
// way, which ends the program, but while Qt starts (HoldUntilStarted).
class QtMessageRoute {
 public:
  explicit QtMessageRoute(const Reporter& reports);
  QtMessageRoute(const QtMessageRoute&) = delete;
  QtMessageRoute& operator=(const QtMessageRoute&) = delete;
  ~QtMessageRoute();

  // From now until Started(), while Qt's application object is made: Qt's messages wait, and a
  // fatal one, which says that Qt found no window system to start, calls `failed`, which must end
  // the program, instead of ending it Qt's way, with an abort and a line that blames the
  // installation. Once started, the messages that waited go on as usual.
  void HoldUntilStarted(std::function<void()> failed);
  void Started();

 private:
  static void Pass(QtMsgType type, const QMessageLogContext& context, const QString& message);
};

}  // namespace obrindel
