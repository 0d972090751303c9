#pragma once

// The command line: `obrindelctl [OPTION...] COMMAND [OPTION...] [DEVICE...]`, each command with
// its own options and --help. A command's options may stand before it too; times take a unit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel::ctl {

enum class Command { kOverview, kVersion, kHelp, kFind, kPorts, kSet, kCheck };
enum class Format { kText, kJson, kCsv };

inline constexpr std::chrono::milliseconds kDefaultWait{1000};  // the window's search period
inline constexpr std::chrono::milliseconds kDefaultTimeout{300};
inline constexpr int kDefaultRetries = 2;
inline constexpr int kDefaultParallel = 64;
// Searches a second with --to: a /16 in about 5.5 minutes. Each address swept is looked up on
// its network by the last router on the way, or by this host on a network it is attached to, and
// Linux keeps 1,024 such look-ups by default, each some seconds: a faster sweep loses devices there.
inline constexpr double kDefaultRate = 200;
inline constexpr double kMaxRate = 100000;
inline constexpr int kMaxRounds = 20;

struct Options {
  Command command = Command::kOverview;
  Command helpFor = Command::kOverview;  // for kHelp: whose help to show
  Format format = Format::kText;
  std::vector<std::string> devices;  // as listed on the command line
  std::vector<std::string> files;    // --from, in order; "-" for standard input
  bool found = false;
  std::vector<std::string> to;  // --to, in order: where the search goes instead of a broadcast
  std::optional<double> rate;   // --rate, searches a second
  std::optional<int> rounds;
  std::optional<std::chrono::milliseconds> wait;
  std::optional<std::string> port;
  std::optional<int> mode;
  std::optional<bool> checksum;
  bool verify = false;
  bool ifNeeded = false;  // `set`: read each port first, and send nothing where it is so already
  bool strict = false;    // `check`: ask the devices a record holds no ports of, too
  bool dryRun = false;
  std::chrono::milliseconds timeout = kDefaultTimeout;
  int retries = kDefaultRetries;
  int parallel = kDefaultParallel;
  std::uint16_t replyPort = 0;      // 0: ports the system picks; else the first of a range ...
  std::uint16_t replyPortLast = 0;  // ... that ends here
  std::optional<std::chrono::milliseconds> replyPortRest;  // how long each port of the range rests after a try
  std::optional<std::chrono::milliseconds> deadline;       // from the start: what is not done by then is stopped
  std::optional<std::string> summary;                      // the file the run's counts go to at its end

  bool operator==(const Options&) const = default;

  std::chrono::milliseconds Wait() const { return wait.value_or(kDefaultWait); }
  double Rate() const { return rate.value_or(kDefaultRate); }
  int Rounds() const { return rounds.value_or(1); }
};

// A command line that cannot be followed; the text says why.
class UsageError : public std::runtime_error {
 public:
  UsageError(Command command, const std::string& why) : std::runtime_error(why), command(command) {}
  Command command;  // whose --help to point to
};

// Reads the arguments after the program's name. Throws UsageError, whose text says what is wrong
// and what to give instead.
Options ParseArguments(const std::vector<std::string>& args);

// The command's --help text (the overview's for kOverview).
std::string HelpText(Command command);
// "obrindelctl" or "obrindelctl set", for messages.
std::string CommandName(Command command);
// "set": the word that names a command that does work; "" for the others.
std::string_view CommandWord(Command command);

}  // namespace obrindel::ctl
