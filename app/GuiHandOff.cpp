#include "app/GuiHandOff.h"

#include <QDeadlineTimer>

namespace obrindel {
namespace {

// Long enough to apply thousands of answers, short enough that the window never seems to stall.
constexpr int kBatchMilliseconds = 5;

}  // namespace

GuiHandOff::GuiHandOff(std::size_t capacity) : capacity(capacity) {}

bool GuiHandOff::Post(std::function<void()> work, std::size_t weight) {
  {
    const std::lock_guard lock(mutex);
    if (closed) return true;
    if (pendingWeight + weight > capacity) return false;
    pending.push_back({std::move(work), weight});
    pendingWeight += weight;
    if (wakeQueued) return true;
    wakeQueued = true;
  }
  // Queued on this object: when it is gone, so is the wake-up.
  QMetaObject::invokeMethod(this, &GuiHandOff::Drain, Qt::QueuedConnection);
  return true;
}

std::size_t GuiHandOff::Room() {
  const std::lock_guard lock(mutex);
  return capacity - pendingWeight;
}

void GuiHandOff::Close() {
  const std::lock_guard lock(mutex);
  closed = true;
  pending.clear();
  pendingWeight = 0;
}

void GuiHandOff::Drain() {
  const QDeadlineTimer batchEnd(kBatchMilliseconds, Qt::PreciseTimer);
  for (;;) {
    std::function<void()> work;
    {
      const std::lock_guard lock(mutex);
      if (pending.empty()) {
        wakeQueued = false;
        return;
      }
      if (batchEnd.hasExpired()) break;
      work = std::move(pending.front().run);
      pendingWeight -= pending.front().weight;
      pending.pop_front();
    }
    work();
  }
  QMetaObject::invokeMethod(this, &GuiHandOff::Drain, Qt::QueuedConnection);
}

}  // namespace obrindel
