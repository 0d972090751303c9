#pragma once

#include "engine/Reporter.h"

#include <QtGlobal>

namespace obrindel {

// While it lives, Qt's own messages (warnings of the toolkit and its platform plugin) leave
// through `reports` like the program's reports, instead of being written by the thread that has
// them, where a blocked standard error would freeze the window. Made before the application
// object, so that none of Qt's messages can take the blocking way. A fatal message still goes Qt's
// way, which ends the program.
class QtMessageRoute {
 public:
  explicit QtMessageRoute(const Reporter& reports);
  QtMessageRoute(const QtMessageRoute&) = delete;
  QtMessageRoute& operator=(const QtMessageRoute&) = delete;
  ~QtMessageRoute();

 private:
  static void Pass(QtMsgType type, const QMessageLogContext& context, const QString& message);
};

}  // namespace obrindel
