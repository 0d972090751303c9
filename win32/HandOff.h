#pragma once

#include "win32/Win32Handles.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace obrindel::win32 {

// Work queued from any thread and run on the window's thread, in the order queued. It waits in a
// queue of our own, bounded so that a flood cannot fill memory while the window is busy, and the
// window gets one posted message per batch (Windows' own queue holds 10,000 at most). A batch runs
// for a few milliseconds and then lets the window's own messages in before it goes on. After a
// batch, what comes next waits for a timer a few milliseconds on rather than waking the window at
// once, so that a flood of small pieces costs the window (and, under wine, the wine server each
// wake passes through) one step per period, not one per piece; a lone piece runs at once.
class HandOff {
 public:
  // Wakes `window` with `message`, and with WM_TIMER for `timer`; the handlers of both call Drain().
  HandOff(WindowHandle window, unsigned message, std::uintptr_t timer, std::size_t capacity);

  // Queues `work`, which stands for `weight` pieces (answers, say), unless more than `capacity`
  // pieces would then wait; false when it was dropped for that. Safe from any thread.
  bool Post(std::function<void()> work, std::size_t weight = 1);
  // How many more pieces may wait now; for a thread that alone posts, what it is told stays free.
  std::size_t Room();
  // On the window's thread, for the message.
  void Drain();
  // Drops what waits and everything posted later: the window it would change is gone.
  void Close();

 private:
  struct Work {
    std::function<void()> run;
    std::size_t weight;
  };

  const WindowHandle window;
  const unsigned message;
  const std::uintptr_t timer;
  const std::size_t capacity;
  std::mutex mutex;
  std::deque<Work> pending;
  std::size_t pendingWeight = 0;
  bool wakePosted = false;  // a message is posted, or the timer set, that will drain what waits
  bool timerSet = false;    // on the window's thread
  bool closed = false;
};

}  // namespace obrindel::win32
