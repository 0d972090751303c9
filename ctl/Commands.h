#pragma once

// The commands' flows: what is checked before anything is sent, the search, the work over the
// engine, and the exit status.

#include "ctl/Arguments.h"

namespace obrindel {
class Reporter;
}

namespace obrindel::ctl {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // some device failed; each result says why
inline constexpr int kExitUsage = 2;   // the command line or its input cannot be used; nothing was sent

// Runs `options.command` (find, ports or set). Throws InputError for input that cannot be used,
// before anything is sent.
int RunCommand(const Options& options, Reporter& reports);

}  // namespace obrindel::ctl
