#pragma once

#include "app/Reporter.h"

#include <QtGlobal>

namespace obrindel {

// While it lives, Qt's own messages (warnings of the toolkit and its platform plugin) leave
// through `reports` like the program's reports, instead of being written on the window's thread,
// where a blocked standard error would freeze the window. A fatal message still goes Qt's way,
// which ends the program.
class QtMessageRoute {
 public:
  explicit QtMessageRoute(Reporter& reports);
  QtMessageRoute(const QtMessageRoute&) = delete;
  QtMessageRoute& operator=(const QtMessageRoute&) = delete;
  ~QtMessageRoute();

 private:
  static void Pass(QtMsgType type, const QMessageLogContext& context, const QString& message);

  // Qt takes a plain function as its handler; this is where it finds the reporter.
  static Reporter* target;
  static QtMessageHandler previous;
};

}  // namespace obrindel
