#pragma once

// check_obrindel's command line, as monitoring plugins take theirs: `check_obrindel --from FILE
// [-w RANGE] [-c RANGE] [-t SECONDS] [--obrindelctl PATH] [--retries N] [--reply-port PORTS]`,
// `-h`, `-V`. A value follows its option as the next word, after "=" for a long option, or
// directly after a short one (-w5).

#include "monitoring/Verdict.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace obrindel::monitoring {

// The whole run's time, as the plugins' guidelines set it.
inline constexpr std::chrono::seconds kDefaultTimeout{10};
inline constexpr std::chrono::seconds kMaxTimeout{3600};

struct PluginOptions {
  enum class Action { kCheck, kHelp, kVersion };
  Action action = Action::kCheck;
  std::string record;  // --from
  Thresholds thresholds;
  std::chrono::seconds timeout = kDefaultTimeout;
  std::optional<std::string> obrindelctl;  // --obrindelctl: the program to run
  std::vector<std::string> handedOn;       // options for obrindelctl, as given: --retries, --reply-port
};

// A command line that cannot be followed; the text says why and what to give instead.
class PluginUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name; throws PluginUsageError.
PluginOptions ParsePluginArguments(const std::vector<std::string>& args);

std::string PluginHelp();

}  // namespace obrindel::monitoring
