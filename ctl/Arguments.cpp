#include "ctl/Arguments.h"

#include "ctl/InputText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace obrindel::ctl {
namespace {

constexpr std::string_view kOverview = R"(Usage: obrindelctl COMMAND [OPTION...] [DEVICE...]
Finds network devices and reads and sets their ports' mode and hardware checksum, for scripts and
for many devices at once.

Commands:
  find     list the devices that answer a search, with the card each answered on
  ports    show each device's ports: mode and checksum setting
  set      write one port's mode and checksum setting to every device listed
  help     show a command's help: obrindelctl help set

Options:
  --help     show this text (after a command: that command's)
  --version  show the version

Results go to standard output, one line per device, or as JSON Lines (--json) or CSV (--csv);
reports go to standard error. Exit status: 0 all done, 1 some device failed, 2 usage or input
error (nothing sent), 130 stopped by Ctrl-C (143 by SIGTERM). See obrindelctl(1).
)";

constexpr std::string_view kFind = R"(Usage: obrindelctl find [--wait SECONDS] [--json | --csv]
Broadcasts a search from every local IPv4 address and lists each device that answers, with the
network card and local address its answer came in on: a device that answers on two cards is
listed once per card. Devices are listed as they answer.

  --wait SECONDS   how long to wait for answers (default 1; fractions such as 0.5 too)
  --json           one JSON object per device: device, card, localAddress
  --csv            CSV with the same columns, after a header line
  --help           show this text

Exit status: 0 when some device answered, 1 when none did, 130 stopped by Ctrl-C (143 by SIGTERM).
)";

constexpr std::string_view kPorts = R"(Usage: obrindelctl ports [OPTION...] DEVICE...
Asks each device for its ports and shows each port's name, mode (number and name) and hardware
checksum setting, when the device sends one.

Devices:
  DEVICE           an IPv4 address (10.0.0.7) or a host name
  --from FILE      also every device in FILE ("-": standard input): one a line, CSV lines
                   whose first field (or column "device", after a header line) is the
                   device, or JSON Lines with a member "device", such as the results of
                   find, ports or set; '#' starts a comment line; at most 1,000,000 lines of
                   at most 65,536 bytes
)";

constexpr std::string_view kPortsOutput = R"(
Output:
  --json           one JSON object per device (JSON Lines)
  --csv            CSV, one line per port, after a header line
  --help           show this text

Exit status: 0 when every device answered, 1 when some did not, 2 for a usage or input error,
130 stopped by Ctrl-C (143 by SIGTERM).
)";

constexpr std::string_view kSet = R"(Usage: obrindelctl set [OPTION...] DEVICE... --port NAME --mode MODE [--checksum on|off]
Writes one port's mode and hardware checksum setting to every device listed, one result per
device. Without --checksum each device's current checksum setting for the port is read first
(a query) and written back unchanged.

Setting:
  --port NAME      the port to set, for instance eth0
  --mode MODE      0, 1 or 2, or the mode's name: 业务接口 (service), 数据通道接口
                   (data-channel) or 视频编码器连接接口 (video-encoder)
  --checksum on|off
                   the hardware checksum setting (default: keep each device's)
  --verify         ask each device afterwards and compare mode and checksum with what was sent

Devices:
  DEVICE           an IPv4 address (10.0.0.7) or a host name
  --from FILE      also the devices in FILE ("-": standard input): one a line, or CSV lines
                   device,port,mode,checksum, or CSV after a header line that names these
                   columns in any order (others are left alone), or JSON Lines with these
                   members; an empty field takes the option's value and an empty checksum
                   without --checksum keeps the device's; '#' starts a comment line; at most
                   1,000,000 lines of at most 65,536 bytes. The results of ports and set
                   (--csv, --json) set every port they list back as recorded. A device on
                   several lines is set once per line, one after the other
)";

constexpr std::string_view kSetOutput = R"(
Output:
  --json           one JSON object per device line (JSON Lines)
  --csv            CSV after a header line
  --help           show this text

Exit status: 0 when every device took the setting (and showed it, with --verify), 1 when some
did not, 2 for a usage or input error, 130 stopped by Ctrl-C (143 by SIGTERM).
)";

// What the options that ports and set share say, between each command's own.
constexpr std::string_view kSearchAndRequests = R"(  --found          also every device that answers a search
  --wait SECONDS   with --found: how long the search waits for answers (default 1)

Requests:
  --timeout MS     wait this long for an answer to each try (default 300)
  --retries N      try again this often when no answer comes (default 2)
  --parallel N     at most N requests waiting for answers at once (default 64); never more
                   than one per device
  --reply-port PORT
                   receive answers on UDP ports PORT to PORT+7 (default: ports the system picks)
  --dry-run        print the bytes each device would get, and send nothing
)";

constexpr long long kMaxTimeoutMs = 3600000;
constexpr long long kMaxRetries = 100;
constexpr long long kMaxParallel = 10000;
constexpr double kMaxWaitSeconds = 3600;

// The options each command takes.
bool Takes(Command command, std::string_view option) {
  static constexpr std::string_view kOutput[] = {"--json", "--csv", "--help"};
  static constexpr std::string_view kRequests[] = {"--from",       "--found",   "--wait",   "--timeout", "--retries",
                                                   "--parallel",   "--dry-run", "--reply-port"};
  static constexpr std::string_view kSetting[] = {"--port", "--mode", "--checksum", "--verify"};
  const auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), option) != std::end(list); };
  switch (command) {
    case Command::kFind:
      return in(kOutput) || option == "--wait";
    case Command::kPorts:
      return in(kOutput) || in(kRequests);
    case Command::kSet:
      return in(kOutput) || in(kRequests) || in(kSetting);
    default:
      return option == "--help";
  }
}

bool TakesValue(std::string_view option) {
  static constexpr std::string_view kWithValue[] = {"--from", "--wait",       "--timeout", "--retries", "--parallel",
                                                    "--port", "--reply-port", "--mode",    "--checksum"};
  return std::find(std::begin(kWithValue), std::end(kWithValue), option) != std::end(kWithValue);
}

std::optional<Command> CommandNamed(std::string_view name) {
  if (name == "find") return Command::kFind;
  if (name == "ports") return Command::kPorts;
  if (name == "set") return Command::kSet;
  if (name == "help") return Command::kHelp;
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(Options& options) : options(options) {}

  void Option(std::string_view name, const std::string& value) {
    const Command command = options.command;
    if (name == "--help") {
      options.helpFor = command;
      options.command = Command::kHelp;
      helpAsked = true;
    } else if (name == "--json" || name == "--csv") {
      const Format format = name == "--json" ? Format::kJson : Format::kCsv;
      if (options.format != Format::kText && options.format != format) Fail("--json and --csv exclude each other");
      options.format = format;
    } else if (name == "--from") {
      if (value.empty()) Fail("--from needs a file name, or - for standard input");
      options.files.push_back(value);
    } else if (name == "--found") {
      options.found = true;
    } else if (name == "--wait") {
      options.wait = Seconds(name, value);
    } else if (name == "--timeout") {
      options.timeout = std::chrono::milliseconds(Number(name, value, 1, kMaxTimeoutMs));
    } else if (name == "--retries") {
      options.retries = static_cast<int>(Number(name, value, 0, kMaxRetries));
    } else if (name == "--parallel") {
      options.parallel = static_cast<int>(Number(name, value, 1, kMaxParallel));
    } else if (name == "--reply-port") {
      // The first of the eight ports answers come to.
      options.replyPort = static_cast<std::uint16_t>(Number(name, value, 1, 65535 - 7));
    } else if (name == "--dry-run") {
      options.dryRun = true;
    } else if (name == "--port") {
      if (auto why = WhyNoPortName(value)) Fail("--port: " + *why);
      options.port = value;
    } else if (name == "--mode") {
      options.mode = ReadMode(value);
      if (!options.mode) Fail("--mode: unknown mode " + Quoted(value) + "; modes are " + ModeChoices());
    } else if (name == "--checksum") {
      options.checksum = ReadChecksum(value);
      if (!options.checksum) Fail("--checksum: " + Quoted(value) + " is neither on nor off");
    } else if (name == "--verify") {
      options.verify = true;
    }
  }

  void Check() {
    if (helpAsked) return;
    const Command command = options.command;
    if (command != Command::kPorts && command != Command::kSet) return;
    if (options.wait && !options.found) Fail("--wait is for the search that --found makes");
    if (options.dryRun && options.found) Fail("--dry-run sends nothing, so it cannot search for --found");
    if (options.devices.empty() && options.files.empty() && !options.found) {
      Fail("no devices: list them, or give --from FILE or --found");
    }
  }

  [[noreturn]] void Fail(const std::string& why) const { throw UsageError(options.command, why); }

  bool helpAsked = false;

 private:
  long long Number(std::string_view name, const std::string& text, long long least, long long most) const {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < least || number > most) {
      Fail(std::string(name) + " takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
           ", not " + Quoted(text));
    }
    return number;
  }

  std::chrono::milliseconds Seconds(std::string_view name, const std::string& text) const {
    double seconds = 0;
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (!plain || error != std::errc() || end != text.data() + text.size() || !(seconds > 0) || seconds > kMaxWaitSeconds) {
      Fail(std::string(name) + " takes seconds, more than 0 and at most 3600, not " + Quoted(text));
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
  }

  Options& options;
};

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) {
  Options options;
  Parser parser(options);
  if (args.empty()) parser.Fail("no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") return options;
  if (first == "--version") {
    options.command = Command::kVersion;
    return options;
  }
  const std::optional<Command> command = CommandNamed(first);
  if (!command) {
    parser.Fail(first.starts_with("-") ? "unknown option " + Quoted(first) : "unknown command " + Quoted(first));
  }
  options.command = *command;
  if (*command == Command::kHelp) {
    options.helpFor = Command::kOverview;
    if (args.size() > 2) parser.Fail("help takes one command at most");
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) return options;
    if (args.size() == 2) {
      const std::optional<Command> about = CommandNamed(args[1]);
      if (!about) parser.Fail("unknown command " + Quoted(args[1]));
      options.helpFor = *about == Command::kHelp ? Command::kOverview : *about;
    }
    return options;
  }

  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !arg.starts_with("-") || arg == "-") {
      if (options.command == Command::kFind) parser.Fail("find takes no devices, but was given " + Quoted(arg));
      options.devices.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg == "-h" ? "--help" : arg;
    std::optional<std::string> value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (!Takes(options.command, name)) {
      parser.Fail("unknown option " + Quoted(name) + " for " + CommandName(options.command));
    }
    if (TakesValue(name)) {
      if (!value) {
        if (i + 1 >= args.size()) parser.Fail(name + " needs a value");
        value = args[++i];
      }
    } else if (value) {
      parser.Fail(name + " takes no value");
    }
    parser.Option(name, value.value_or(std::string()));
    if (parser.helpAsked) return options;
  }
  parser.Check();
  return options;
}

std::string HelpText(Command command) {
  switch (command) {
    case Command::kFind:
      return std::string(kFind);
    case Command::kPorts:
      return std::string(kPorts) + std::string(kSearchAndRequests) + std::string(kPortsOutput);
    case Command::kSet:
      return std::string(kSet) + std::string(kSearchAndRequests) + std::string(kSetOutput);
    default:
      return std::string(kOverview);
  }
}

std::string CommandName(Command command) {
  switch (command) {
    case Command::kFind:
      return "obrindelctl find";
    case Command::kPorts:
      return "obrindelctl ports";
    case Command::kSet:
      return "obrindelctl set";
    default:
      return "obrindelctl";
  }
}

}  // namespace obrindel::ctl
