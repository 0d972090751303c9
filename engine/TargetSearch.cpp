#include "engine/TargetSearch.h"

#include <utility>

namespace obrindel {

TargetSearch::TargetSearch(asio::io_context& io, DeviceEngine& engine, Reporter& reports, SearchPlan plan, std::function<void()> ended)
    : found(io, reports), rounds(io, engine, std::move(plan), std::move(ended)) {}

void TargetSearch::Found(std::span<const FoundDevice> devices) {
  answers += devices.size();
  found.Add(devices);
}

void TargetSearch::Start() { rounds.Start(); }
void TargetSearch::Stop() { rounds.Stop(); }
std::vector<FoundTarget> TargetSearch::Close() { return found.Close(); }

}  // namespace obrindel
