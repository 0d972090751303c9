#include "win32/HandOff.h"

#include <windows.h>

namespace obrindel::win32 {
namespace {

// Long enough to apply thousands of answers, short enough that the window never seems to stall.
constexpr ULONGLONG kBatchMilliseconds = 5;
// How long after a batch the next one waits, gathering what comes meanwhile: about a frame.
constexpr UINT kSpacingMilliseconds = 15;

}  // namespace

HandOff::HandOff(WindowHandle window, unsigned message, std::uintptr_t timer, std::size_t capacity)
    : window(window), message(message), timer(timer), capacity(capacity) {}

bool HandOff::Post(std::function<void()> work, std::size_t weight) {
  const std::lock_guard lock(mutex);
  if (closed) return true;
  if (pendingWeight + weight > capacity) return false;
  pending.push_back({std::move(work), weight});
  pendingWeight += weight;
  if (!wakePosted) {
    // Under the lock, so that Close() on the window's thread cannot come between the check and
    // the post; a post that fails leaves the work for the next one to wake.
    wakePosted = PostMessageW(window, message, 0, 0) != 0;
  }
  return true;
}

std::size_t HandOff::Room() {
  const std::lock_guard lock(mutex);
  return capacity - pendingWeight;
}

void HandOff::Drain() {
  const ULONGLONG batchEnd = GetTickCount64() + kBatchMilliseconds;
  for (bool ran = false;; ran = true) {
    std::function<void()> work;
    {
      const std::lock_guard lock(mutex);
      if (pending.empty() || closed) {
        // Work that ran keeps the wake in hand: whatever comes within the spacing waits for the
        // timer; a timer that finds nothing lets the next piece wake the window at once.
        const bool spacing = ran && !closed;
        if (spacing && !timerSet) timerSet = SetTimer(window, timer, kSpacingMilliseconds, nullptr) != 0;
        if (!spacing && timerSet) {
          KillTimer(window, timer);
          timerSet = false;
        }
        wakePosted = timerSet;
        return;
      }
      if (GetTickCount64() >= batchEnd) {
        wakePosted = timerSet || PostMessageW(window, message, 0, 0) != 0;
        return;
      }
      work = std::move(pending.front().run);
      pendingWeight -= pending.front().weight;
      pending.pop_front();
    }
    work();
  }
}

void HandOff::Close() {
  const std::lock_guard lock(mutex);
  closed = true;
  if (timerSet) KillTimer(window, timer);
  timerSet = false;
  pending.clear();
  pendingWeight = 0;
}

}  // namespace obrindel::win32
