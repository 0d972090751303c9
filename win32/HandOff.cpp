#include "win32/HandOff.h"

#include <windows.h>

namespace obrindel::win32 {
namespace {

// Long enough to apply thousands of answers, short enough that the window never seems to stall.
constexpr ULONGLONG kBatchMilliseconds = 5;

}  // namespace

HandOff::HandOff(WindowHandle window, unsigned message, std::size_t capacity)
    : window(window), message(message), capacity(capacity) {}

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
  for (;;) {
    std::function<void()> work;
    {
      const std::lock_guard lock(mutex);
      if (pending.empty() || closed) {
        wakePosted = false;
        return;
      }
      if (GetTickCount64() >= batchEnd) {
        wakePosted = PostMessageW(window, message, 0, 0) != 0;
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
  pending.clear();
  pendingWeight = 0;
}

}  // namespace obrindel::win32
