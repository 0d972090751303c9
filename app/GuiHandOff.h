#pragma once

#include <QObject>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace obrindel {

// Work queued from any thread and run on the GUI thread, in the order queued. The work waits in a
// queue of our own under a standard mutex, bounded so that a flood cannot fill memory while the
// window is busy; the event loop gets one wake-up per batch. A batch runs for a few milliseconds at
// most and then lets the window's own events in before it goes on.
class GuiHandOff : public QObject {
 public:
  explicit GuiHandOff(std::size_t capacity);

  // Queues `work`, which stands for `weight` pieces (answers, say), unless it would take more
  // than `capacity` pieces to wait; false when it was dropped for that. Safe from any thread.
  bool Post(std::function<void()> work, std::size_t weight = 1);

  // How many more pieces may wait now. Safe from any thread; for a thread that alone posts, what
  // it is told stays free until it posts.
  std::size_t Room();

  // Drops what waits and everything posted later: the window it would change is gone.
  void Close();

 private:
  void Drain();

  const std::size_t capacity;
  std::mutex mutex;
  struct Work {
    std::function<void()> run;
    std::size_t weight;
  };
  std::deque<Work> pending;
  std::size_t pendingWeight = 0;
  bool wakeQueued = false;
  bool closed = false;
};

}  // namespace obrindel
