#pragma once

#include "engine/DeviceRequest.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace obrindel {

// Which reply socket served which device lately, for as long as the caller keeps them: a run can
// ask a million devices within a minute, so a use takes 20 bytes (when it ended to the
// millisecond), the uses are kept in the order they ended (the oldest forgotten from the front,
// in one piece), and each device's uses are chained newest first behind one slot of an open table
// keyed by the device. A use more than 24 days older than the newest is forgotten.
class RecentUses {
 public:
  using Clock = std::chrono::steady_clock;

  // What a socket served a device for: the kind of request and when it ended.
  struct Use {
    RequestKind kind;
    Clock::time_point endedAt;
  };

  // Socket `socket`, in its `generation`'th system socket, served `device` a request of `kind`
  // that ended `at`, no earlier than any use added before.
  void Add(std::uint32_t device, std::uint32_t socket, std::uint32_t generation, RequestKind kind, Clock::time_point at);
  // The newest use of `device` by socket `socket` in its `generation`, if it is kept.
  std::optional<Use> Find(std::uint32_t device, std::uint32_t socket, std::uint32_t generation) const;
  // Forgets every use that ended before `cutoff`.
  void ForgetBefore(Clock::time_point cutoff);
  std::size_t Size() const { return uses.size(); }

 private:
  struct Kept {
    std::uint32_t device;
    std::uint32_t socket;
    std::uint32_t generation : 28;
    std::uint32_t kind : 4;
    std::uint32_t back;  // how many uses earlier this device's previous one is; 0 for none
    std::uint32_t endedMs;  // after `epoch`, rounded up
  };
  // A device and the number of its newest use; number 0 marks a free slot.
  struct Slot {
    std::uint32_t device = 0;
    std::uint64_t newest = 0;
  };

  std::size_t HomeOf(std::uint32_t device) const;
  // The slot that holds `device`, or the free one where it would go.
  std::size_t SlotOf(std::uint32_t device) const;
  void Grow();
  void Free(std::size_t slot);
  Clock::time_point EndOf(const Kept& use) const { return epoch + std::chrono::milliseconds(use.endedMs); }
  // Counts the uses' times from a later epoch, so that `at` fits in their milliseconds.
  void MoveEpoch(Clock::time_point at);

  std::deque<Kept> uses;  // oldest first; the front's number is `firstNumber`
  std::uint64_t firstNumber = 1;
  Clock::time_point epoch{};
  std::vector<Slot> slots;  // a power of two of them, at most half used
  std::size_t devices = 0;
};

}  // namespace obrindel
