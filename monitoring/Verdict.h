#pragma once

// What check_obrindel says of a run: a state, as monitoring systems take a plugin's exit status,
// and the one line it prints, "OBRINDEL CRITICAL - 2 of 240 ports drifted, 1 device unanswered
// | drifted=2;;;0;240 ...", its performance data after the bar.

#include "monitoring/Range.h"
#include "monitoring/Summary.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace obrindel::monitoring {

enum class State { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// On the number of ports not as recorded: those that drifted, and those of devices that did not
// answer. By default any such port is critical, and none raises a warning.
struct Thresholds {
  std::optional<Range> warning;
  Range critical = *ParseRange("0");
};

struct Verdict {
  State state = State::kUnknown;
  std::string line;  // without a line end
};

// The line for a state: "OBRINDEL OK - text", with " | " and `performance` when there is any.
// `text` is made one line that no monitoring system takes apart: control characters escaped, the
// bar that begins the performance data replaced, and cut short when it is long.
Verdict StatusLine(State state, std::string_view text, std::string_view performance = {});

// An UNKNOWN that says why.
Verdict Unknown(std::string_view why);

// The state a finished check's summary shows under `thresholds`: UNKNOWN when the run ran out of
// time (`timeout`, said in the line) before every port was compared, when no device could be
// sent a query at all (no network), or when the record named no port.
Verdict Judge(const Summary& summary, const Thresholds& thresholds, std::chrono::seconds timeout);

}  // namespace obrindel::monitoring
