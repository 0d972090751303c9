#include "engine/RecentUses.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace obrindel {
namespace {

constexpr std::uint32_t kGenerationBits = 0xfffffffu;
// Less than 2^31 milliseconds: how much older than the newest a use may be.
constexpr std::chrono::hours kLongest{24 * 24};

}  // namespace

std::size_t RecentUses::HomeOf(std::uint32_t device) const {
  // Addresses come in runs: a multiplier spreads neighbours over the table.
  return static_cast<std::size_t>((device * 0x9e3779b97f4a7c15ull) >> (64 - std::countr_zero(slots.size())));
}

std::size_t RecentUses::SlotOf(std::uint32_t device) const {
  const std::size_t mask = slots.size() - 1;
  std::size_t slot = HomeOf(device);
  while (slots[slot].newest != 0 && slots[slot].device != device) slot = (slot + 1) & mask;
  return slot;
}

void RecentUses::Grow() {
  std::vector<Slot> old = std::move(slots);
  slots.assign(std::max<std::size_t>(16, 2 * old.size()), Slot{});
  for (const Slot& slot : old) {
    if (slot.newest != 0) slots[SlotOf(slot.device)] = slot;
  }
}

void RecentUses::Free(std::size_t hole) {
  const std::size_t mask = slots.size() - 1;
  // Slots further along the same run move back into the hole where their search would pass it.
  for (std::size_t next = (hole + 1) & mask; slots[next].newest != 0; next = (next + 1) & mask) {
    const std::size_t home = HomeOf(slots[next].device);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots[hole] = slots[next];
      hole = next;
    }
  }
  slots[hole] = Slot{};
  --devices;
}

void RecentUses::MoveEpoch(Clock::time_point at) {
  ForgetBefore(at - kLongest);
  if (uses.empty()) {
    epoch = at;
    return;
  }
  const std::uint32_t by = uses.front().endedMs;
  for (Kept& use : uses) use.endedMs -= by;
  epoch += std::chrono::milliseconds(by);
}

void RecentUses::Add(std::uint32_t device, std::uint32_t socket, std::uint32_t generation, RequestKind kind, Clock::time_point at) {
  if (uses.empty()) epoch = at;
  if (at - epoch > kLongest) MoveEpoch(at);
  const auto ms = std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(at - epoch).count());
  if (2 * (devices + 1) > slots.size()) Grow();
  const std::uint64_t number = firstNumber + uses.size();
  Slot& slot = slots[SlotOf(device)];
  std::uint32_t back = 0;
  if (slot.newest != 0) {
    const std::uint64_t distance = number - slot.newest;
    if (distance <= std::numeric_limits<std::uint32_t>::max()) back = static_cast<std::uint32_t>(distance);
  } else {
    slot.device = device;
    ++devices;
  }
  slot.newest = number;
  uses.push_back({device, socket, generation & kGenerationBits, static_cast<std::uint32_t>(kind), back, static_cast<std::uint32_t>(ms)});
}

std::optional<RecentUses::Use> RecentUses::Find(std::uint32_t device, std::uint32_t socket, std::uint32_t generation) const {
  if (slots.empty()) return std::nullopt;
  std::uint64_t number = slots[SlotOf(device)].newest;
  while (number >= firstNumber) {
    const Kept& use = uses[number - firstNumber];
    if (use.socket == socket && use.generation == (generation & kGenerationBits)) {
      return Use{static_cast<RequestKind>(use.kind), EndOf(use)};
    }
    if (use.back == 0) break;
    number -= use.back;
  }
  return std::nullopt;
}

void RecentUses::ForgetBefore(Clock::time_point cutoff) {
  while (!uses.empty() && EndOf(uses.front()) < cutoff) {
    const std::size_t slot = SlotOf(uses.front().device);
    if (slots[slot].newest == firstNumber) Free(slot);
    uses.pop_front();
    ++firstNumber;
  }
  // Once a busy minute is over, its table need not stay that large.
  if (uses.empty() && slots.size() > 1024) {
    slots = {};
    std::deque<Kept>().swap(uses);
  }
}

}  // namespace obrindel
