#pragma once

// The search for the devices that work goes to (--found), on the run's loop: its rounds over its
// wait (engine/SearchRounds.h), its answers counted, and of them the devices that the work may
// take (engine/FoundTargets.h).

#include "engine/FoundTargets.h"
#include "engine/SearchRounds.h"

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace obrindel {

class TargetSearch {
 public:
  // `ended` is called on the loop once the search's wait is over.
  TargetSearch(asio::io_context& io, DeviceEngine& engine, Reporter& reports, SearchPlan plan, std::function<void()> ended);

  // The engine's news of the devices that answered, while the search runs.
  void Found(std::span<const FoundDevice> devices);
  void Start();
  // As SearchRounds::Stop().
  void Stop();

  const SearchRounds& Rounds() const { return rounds; }
  // Answers heard, whether the work may take their devices or not.
  std::size_t Answers() const { return answers; }
  // Once the search has ended: the devices the work takes, in the order they answered.
  std::vector<FoundTarget> Close();

 private:
  FoundTargets found;
  SearchRounds rounds;
  std::size_t answers = 0;
};

}  // namespace obrindel
