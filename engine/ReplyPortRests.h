#pragma once

// What a run with a fixed range of reply ports leaves the next run on that range: how much longer
// each port rests. A device's late or repeated answer to one run may still be on its way to a port
// when the next run starts; were the port to serve that run's first request at once, the answer
// would be taken for it. Kept in a file of the user's own for each range (engine/RuntimeFolder.h).

#include "engine/DeviceEngine.h"

#include <optional>
#include <string>
#include <vector>

namespace obrindel {

// What the last run on `range` left: nothing when it left no file, or one that cannot be read.
std::vector<PortRest> ReadReplyPortRests(PortRange range);

// Keeps `rests` for the next run on `range`; why it could not, or "" when it could.
std::string WriteReplyPortRests(PortRange range, const std::vector<PortRest>& rests);

// `options` with what the last run on its fixed range left: an answer to that run may be on its
// way to one of its ports.
EngineOptions WithRestsOfTheLastRun(EngineOptions options);

// Keeps the rests of `engine`'s reply ports for the next run on `range`, the fixed range it was
// given, if any; why it could not, or "".
std::string KeepRestsForTheNextRun(const DeviceEngine& engine, const std::optional<PortRange>& range);

}  // namespace obrindel
