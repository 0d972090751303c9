#pragma once

// What a run with a fixed range of reply ports leaves the next run on that range: how much longer
// each port rests. A device's late or repeated answer to one run may still be on its way to a port
// when the next run starts; were the port to serve that run's first request at once, the answer
// would be taken for it. Kept in a file of the user's own for each range (engine/RuntimeFolder.h).

#include "engine/DeviceEngine.h"

#include <string>
#include <vector>

namespace obrindel {

// What the last run on `range` left: nothing when it left no file, or one that cannot be read.
std::vector<PortRest> ReadReplyPortRests(PortRange range);

// Keeps `rests` for the next run on `range`; why it could not, or "" when it could.
std::string WriteReplyPortRests(PortRange range, const std::vector<PortRest>& rests);

}  // namespace obrindel
