#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace obrindel {

// Work queued from any thread and run on the GUI thread, in the order queued. The work items
// wait in a queue of our own under a standard mutex; the event loop only gets a wake-up, one per
// batch, so a burst of datagrams costs one event and the hand-off's ordering is plain to see.
class GuiHandOff : public QObject {
 public:
  // Safe from any thread.
  void Post(std::function<void()> work);

 private:
  void Drain();

  std::mutex mutex;
  std::deque<std::function<void()>> pending;
  bool wakeQueued = false;
};

}  // namespace obrindel
