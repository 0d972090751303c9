#pragma once

// The requests one line of work makes, without making them, as a dry run shows them: each step's
// bytes in the order the work (engine/DeviceWork.h) sends them, where what is known only as a
// request goes out stands marked.

#include "engine/WorkResult.h"

#include <string>
#include <vector>

namespace obrindel {

// The checksum setting in a configuration's bytes when it is to be read from the device first.
inline constexpr const char* kChecksumAsRead = "<read from the device>";
// The reply port in a request's bytes: each request's own, chosen as it goes out.
inline constexpr const char* kReplyPortAsChosen = "<reply port>";

struct StepBytes {
  Step step = Step::kQuery;
  std::string bytes;
};

// What `line` (a WorkList::ResultOf()) would send: a query first where the line changes nothing,
// keeps the device's checksum setting or (`ifNeeded`) configures only what differs; then its
// configuration, and the port read back after it with `verify`.
std::vector<StepBytes> LineRequests(const Result& line, bool ifNeeded, bool verify);

}  // namespace obrindel
