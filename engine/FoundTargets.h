#pragma once

// What a search finds: `find`'s listing, and the devices that --found takes. Anyone on the
// network may answer a search with anything, at any rate: both are bounded as the window's list
// is, and --found takes a device only at the address its answer came from, so that a host can
// neither have another address configured nor make the program resolve names of its choosing
// without end.

#include "engine/DeviceEngine.h"
#include "net/DeviceText.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace asio {
class io_context;
}

namespace obrindel {

class Reporter;

// At most this many devices are listed or taken from one search: as many as the window lists.
inline constexpr std::size_t kMaxFound = 65536;
// At most this many announced host names are resolved for --found in one search.
inline constexpr std::size_t kMaxFoundNames = 256;

// `find`'s listing: each device once for each card it answered on; devices that announce one
// address from several addresses (a factory default, say) are each listed.
class FoundList {
 public:
  explicit FoundList(Reporter& reports) : reports(reports) {}
  // Whether `device` is new on its card, and listed; false for one listed already or beyond the bound.
  bool Add(const FoundDevice& device);
  std::size_t Size() const { return listed.size(); }

 private:
  Reporter& reports;
  std::unordered_set<std::string> listed;  // announced address, source and card
};

// A device that a search found and the work takes: as announced, at the address its answer came
// from.
struct FoundTarget {
  std::string device;
  DeviceText read;
};

// The devices --found takes: one that announces the address its answer came from, or a host name
// that resolves to that address within the search's wait; once for each address that answers.
class FoundTargets {
 public:
  FoundTargets(asio::io_context& io, Reporter& reports);
  FoundTargets(const FoundTargets&) = delete;
  FoundTargets& operator=(const FoundTargets&) = delete;
  ~FoundTargets();

  void Add(std::span<const FoundDevice> devices);
  // The devices taken, in the order they answered; a name that has not resolved by now is
  // reported and not taken.
  std::vector<FoundTarget> Close();

 private:
  struct State;
  std::shared_ptr<State> state;
};

}  // namespace obrindel
