#pragma once

// One run of check_obrindel: `obrindelctl check --strict --from FILE --summary F --deadline TIME`
// as a child process, and its summary judged. obrindelctl is given a little less than the run's
// time, so that it stops and says what it compared; one that does not end by then is killed.

#include "monitoring/PluginArguments.h"
#include "monitoring/Verdict.h"

#include <chrono>
#include <string>
#include <vector>

namespace obrindel::monitoring {

// obrindelctl's --deadline within the run's `timeout`: a tenth less, at least a quarter of a
// second and at most a second, which leaves it time to stop and write its summary.
std::chrono::milliseconds ObrindelctlDeadline(std::chrono::seconds timeout);

// The command for obrindelctl at `program`, its summary to go to `summary`.
std::vector<std::string> CheckCommand(const PluginOptions& options, const std::string& program, const std::string& summary);

Verdict RunCheck(const PluginOptions& options);

}  // namespace obrindel::monitoring
