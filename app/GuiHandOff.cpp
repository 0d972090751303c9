#include "app/GuiHandOff.h"

namespace obrindel {

void GuiHandOff::Post(std::function<void()> work) {
  {
    const std::lock_guard lock(mutex);
    pending.push_back(std::move(work));
    if (wakeQueued) return;
    wakeQueued = true;
  }
  // Queued on this object: when it is gone, so is the wake-up.
  QMetaObject::invokeMethod(this, &GuiHandOff::Drain, Qt::QueuedConnection);
}

void GuiHandOff::Drain() {
  std::deque<std::function<void()>> batch;
  {
    const std::lock_guard lock(mutex);
    batch.swap(pending);
    wakeQueued = false;
  }
  for (auto& work : batch) work();
}

}  // namespace obrindel
