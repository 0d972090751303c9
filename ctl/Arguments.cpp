#include "ctl/Arguments.h"

#include "ctl/InputText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

namespace obrindel::ctl {
namespace {

constexpr std::string_view kOverview = R"(Usage: obrindelctl [OPTION...] COMMAND [OPTION...] [DEVICE...]
Finds network devices and reads and sets their ports' mode and hardware checksum, for scripts and
for many devices at once.

Commands:
  find     list the devices that answer a search, with the card each answered on
  ports    show each device's ports: mode and checksum setting
  set      write one port's mode and checksum setting to every device listed
  check    compare each device's ports with a record or a plan, and list what differs
  help     show a command's help: obrindelctl help set

Options:
  -h, --help     show this text (with a command: that command's)
  -V, --version  show the version

A command's options may stand before or after it (obrindelctl --json find), and a value may
follow an option after '=' (--timeout=250ms). Times take a unit: 250ms, 1.5s.

Results go to standard output, one line per device, or as JSON Lines (--json) or CSV (--csv);
reports go to standard error. Exit status: 0 all done, 1 some device failed (or the --deadline
passed), 2 usage or input error (nothing sent), 130 stopped by Ctrl-C (143 by SIGTERM). See
obrindelctl(1).
)";

constexpr std::string_view kFind = R"(Usage: obrindelctl find [--to TARGET... [--rate N]] [--rounds N] [--wait TIME] [--json | --csv]
                        [--deadline TIME] [--summary FILE]
Broadcasts a search from every local IPv4 address, or with --to sends it to given addresses
beyond the local networks, and lists each device that answers, with the network card and local
address its answer came in on: a device that answers on two cards is listed once per card.
Devices are listed as they answer. An address that the networks of two or more of this host's
cards hold is listed with the card, as ADDRESS%CARD (10.70.0.2%eth1): each cell behind its own
card may have a device there, and that is how to name each.

  --to TARGET      search here, instead of broadcasting: an IPv4 address (a subnet's broadcast
                   address too, where the routers forward it), a host name, or a range of at
                   most a /16 such as 10.77.0.0/24, whose every host address is searched; may
                   be given more than once
  --rate N         with --to: at most N searches a second: 500, 500/s or 2/ms (default 200)
  --rounds N       search N times, spread over the wait, and list what answered any of them
                   (default 1)
  --wait TIME      how long to wait for answers (with --to, after the last address is
                   searched): 1.5s, 300ms, or a bare number of seconds (default 1s)
  --deadline TIME  end the search this long after the start, listing what answered, with
                   exit status 1: 5m, 90s, 1500ms, or a bare number of seconds
  --summary FILE   at the end, write the run's counts to FILE as one JSON object on one line
                   (see obrindelctl(1))
  --json           one JSON object per device: device, card, localAddress, source
  --csv            CSV with the same columns, after a header line
  --help           show this text

Options may also stand before the command (obrindelctl --json find), and take a value after
'=' too (--wait=300ms); each is given once at most, but --to as often as needed.
)";

constexpr std::string_view kFindExit = R"(
Exit status: 0 when some device answered, 1 when none did, the search could not go to some
address or from some card (a report names them), or the --deadline passed, 2 for a usage error,
130 stopped by Ctrl-C (143 by SIGTERM).
)";

constexpr std::string_view kPorts = R"(Usage: obrindelctl ports [OPTION...] DEVICE...
Asks each device for its ports and shows each port's name, mode (number and name) and hardware
checksum setting, when the device sends one.

Devices:
  DEVICE           an IPv4 address (10.0.0.7) or a host name; ADDRESS%CARD for the device at
                   the address that this host reaches through its card CARD (10.0.0.7%eth1)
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

Options may also stand before the command (obrindelctl --json ports 10.0.0.7), and take a
value after '=' too (--timeout=250ms); each is given once at most, but --from and --to as often
as needed.
)";

constexpr std::string_view kPortsExit = R"(
Exit status: 0 when every device answered, 1 when some did not, the search of --found could
not go everywhere (a report names where) or the --deadline passed, 2 for a usage or input
error, 130 stopped by Ctrl-C (143 by SIGTERM).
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
                   the hardware checksum setting: on (开启, On) or off (关闭, Off); default: keep each
                   device's
  --verify         ask each device afterwards and compare mode and checksum with what was sent
  --if-needed      read each port first, and send nothing to one that shows that mode and
                   checksum setting already (without --checksum: that mode): its result is
                   ok, "already set"; with --verify it is still read back

Devices:
  DEVICE           an IPv4 address (10.0.0.7) or a host name; ADDRESS%CARD for the device at
                   the address that this host reaches through its card CARD (10.0.0.7%eth1)
  --from FILE      also the devices in FILE ("-": standard input): one a line, or CSV lines
                   device,port,mode,checksum, or CSV after a header line that names these
                   columns in any order (others are left alone), or JSON Lines with these
                   members; an empty field takes the option's value and an empty checksum
                   without --checksum keeps the device's; '#' starts a comment line; at most
                   1,000,000 lines of at most 65,536 bytes. The results of ports and set
                   (--csv, --json) set every port they list back as recorded. A device on
                   several lines is set once for each port, one after the other; two lines
                   that set one port differently are an input error
)";

constexpr std::string_view kSetOutput = R"(
Output:
  --json           one JSON object per device line (JSON Lines)
  --csv            CSV after a header line
                   Both end in "changed": true where a configuration was sent and the device
                   took it, false where none was, or it was refused or not answered
  --help           show this text

Options may also stand before the command (obrindelctl --json set --port eth0 --mode 1 ...),
and take a value after '=' too (--mode=2); each is given once at most, but --from and --to as
often as needed.
)";

constexpr std::string_view kSetExit = R"(
Exit status: 0 when every device took the setting (and showed it, with --verify), 1 when some
did not, the search of --found could not go everywhere (a report names where) or the
--deadline passed, 2 for a usage or input error, 130 stopped by Ctrl-C (143 by SIGTERM).
)";

constexpr std::string_view kCheck = R"(Usage: obrindelctl check [OPTION...] --from FILE
Asks every device listed for its ports, once each, and compares each port listed with the
device's answer: its mode, and its hardware checksum setting where one is given. Lists each port
that differs, or whose device does not answer, lists no such port or answers what cannot be
read, one line each; lists nothing when everything is as expected. Nothing is written to a
device.

Expected:
  --from FILE      the devices, ports and settings expected ("-": standard input): a record
                   that ports --csv or --json wrote, or a plan as set --from takes it (CSV
                   device,port,mode,checksum, by a header's column names or in that order, or
                   JSON Lines); an empty checksum is not compared; '#' starts a comment line; at
                   most 1,000,000 lines of at most 65,536 bytes. A device on several lines is
                   asked once; two lines that expect another mode, or another checksum setting,
                   of one port are an input error
  DEVICE           also this device, an IPv4 address, ADDRESS%CARD or a host name, with --port
                   and --mode
  --port NAME      the port of the lines that give none
  --mode MODE      the mode of the lines that give none: 0, 1 or 2, or the mode's name
  --checksum on|off
                   the checksum setting of the lines that give none: on (开启, On) or off (关闭, Off);
                   default: not compared
  --strict         also ask the devices that a record lists without ports (they did not answer
                   when it was made): each is a difference until the record is made again;
                   without it they are left out, and standard error says how many
)";

constexpr std::string_view kCheckOutput = R"(
Output:
  --json           one JSON object per difference (JSON Lines)
  --csv            CSV, one line per difference, after a header line
                   Both give the expected setting in the columns device, port, mode and
                   checksum, which set --from reads: it puts back what differs
  --help           show this text

Options may also stand before the command (obrindelctl --json check --from plant.csv), and take
a value after '=' too (--timeout=250ms); each is given once at most, but --from and --to as
often as needed.
)";

constexpr std::string_view kCheckExit = R"(
Exit status: 0 when every port is as expected, 1 when some port differs, some device does not
answer, the search of --found could not go everywhere (a report names where) or the --deadline
passed, 2 for a usage or input error, 130 stopped by Ctrl-C (143 by SIGTERM).
)";

// What the options that ports, set and check share say, between each command's own.
constexpr std::string_view kSearchAndRequests = R"(  --found          also every device that answers a search
  --to TARGET      with --found: search here, instead of broadcasting: an address, a host
                   name or a range of at most a /16 (see obrindelctl find --help); may be given
                   more than once
  --rate N         with --to: at most N searches a second: 500, 500/s or 2/ms (default 200)
  --rounds N       with --found: search N times, spread over the wait (default 1)
  --wait TIME      with --found: how long the search waits for answers: 1.5s, 300ms, or a
                   bare number of seconds (default 1s)

Requests:
  --timeout TIME   wait this long for an answer to each try: 250ms, 1.5s, or a bare number of
                   milliseconds (default 300ms)
  --retries N      try again this often when no answer comes (default 2)
  --parallel N     at most N requests waiting for answers at once (default 64); never more
                   than one per device
  --reply-port PORTS
                   receive answers on these UDP ports: FIRST-LAST, or PORT for PORT to PORT+7
                   (default: ports the system picks); each try waiting for an answer has a
                   port of its own, which then rests a minute, so no more tries go out in a
                   minute than there are ports: the rest wait for one. Pick ports outside
                   the system's ephemeral range, from which any socket may be given one just
                   when it is wanted (Linux: net.ipv4.ip_local_port_range, 32768-60999 unless
                   set otherwise; Windows: 49152-65535)
  --reply-port-rest TIME
                   with --reply-port: rest each port this long after a try, not a minute
                   (a bare number counts in seconds); an answer that comes later than that,
                   or a copy a device sends again that late, may then be taken for another
                   request's
  --dry-run        print the bytes each device would get, and send nothing

Run:
  --deadline TIME  stop the work this long after the start, as Ctrl-C does (what waits then
                   gets the result "stopped"), and end with exit status 1: 5m, 90s, 1500ms, or
                   a bare number of seconds
  --summary FILE   at the end, after a stop or the deadline too, write the run's counts to
                   FILE as one JSON object on one line: command, devices, lines, results by
                   name, changed, unanswered, elapsedMs and exit (see obrindelctl(1))
)";

// What every command's help says of a TIME, after its options.
constexpr std::string_view kTimes = R"(A TIME is a number with its unit, ms or s, in whole milliseconds from 1ms to an hour (3600s);
a bare number counts in its option's unit. --deadline takes m (minutes) too, up to a day (1440m).
)";

constexpr long long kMaxRetries = 100;
constexpr long long kMaxRateTyped = static_cast<long long>(kMaxRate);
constexpr long long kMaxParallel = 10000;

// A command's bit in OptionSpec::commands.
constexpr unsigned Bit(Command command) {
  switch (command) {
    case Command::kFind:
      return 1;
    case Command::kPorts:
      return 2;
    case Command::kSet:
      return 4;
    case Command::kCheck:
      return 8;
    default:
      return 0;
  }
}
constexpr unsigned kEveryCommand = Bit(Command::kFind) | Bit(Command::kPorts) | Bit(Command::kSet) | Bit(Command::kCheck);
constexpr unsigned kDeviceCommands = Bit(Command::kPorts) | Bit(Command::kSet) | Bit(Command::kCheck);
constexpr unsigned kSettingCommands = Bit(Command::kSet) | Bit(Command::kCheck);

// An option of the commands, as the help texts describe it.
struct OptionSpec {
  std::string_view name;
  unsigned commands;         // the Bit() of each command that takes it
  std::string_view example;  // a value, for a message; empty for an option that takes none
  bool repeatable = false;   // a second value adds to the first rather than contradicting it
  bool TakesValue() const { return !example.empty(); }
};

constexpr OptionSpec kOptions[] = {
    {"--help", kEveryCommand, ""},
    {"--json", kEveryCommand, ""},
    {"--csv", kEveryCommand, ""},
    {"--wait", kEveryCommand, "1.5s"},
    {"--to", kEveryCommand, "10.77.0.0/24", true},
    {"--rate", kEveryCommand, "500"},
    {"--rounds", kEveryCommand, "3"},
    {"--from", kDeviceCommands, "devices.csv", true},
    {"--found", kDeviceCommands, ""},
    {"--timeout", kDeviceCommands, "250ms"},
    {"--retries", kDeviceCommands, "3"},
    {"--parallel", kDeviceCommands, "128"},
    {"--reply-port", kDeviceCommands, "7200"},
    {"--reply-port-rest", kDeviceCommands, "10s"},
    {"--dry-run", kDeviceCommands, ""},
    {"--port", kSettingCommands, "eth0"},
    {"--mode", kSettingCommands, "data-channel"},
    {"--checksum", kSettingCommands, "on"},
    {"--verify", Bit(Command::kSet), ""},
    {"--if-needed", Bit(Command::kSet), ""},
    {"--strict", Bit(Command::kCheck), ""},
    {"--deadline", kEveryCommand, "5m"},
    {"--summary", kEveryCommand, "run.json"},
};

const OptionSpec* OptionNamed(std::string_view name) {
  const auto found = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionSpec& o) { return o.name == name; });
  return found == std::end(kOptions) ? nullptr : found;
}

bool IsOption(std::string_view arg) { return arg.starts_with("-") && arg != "-"; }

// "--timeout" of "--timeout=250ms", and "--help" of "-h".
std::string_view OptionName(std::string_view arg) {
  if (arg == "-h") return "--help";
  return arg.substr(0, arg.find('='));
}

// Whether args[i] is the value of the option before it, written as the next word. An option that
// we know is never taken for one, so that a forgotten value is told as such.
bool IsValueAt(const std::vector<std::string>& args, std::size_t i) {
  if (i == 0 || i >= args.size()) return false;
  const std::string& before = args[i - 1];
  const OptionSpec* option = IsOption(before) ? OptionNamed(OptionName(before)) : nullptr;
  if (!option || !option->TakesValue() || before.find('=') != std::string::npos) return false;
  const std::string& arg = args[i];
  return !IsOption(arg) || !(arg == "--" || arg == "-V" || arg == "--version" || OptionNamed(OptionName(arg)));
}

// Where the command stands: the first word that is neither an option nor an option's value, or
// the word after "--". Nothing when there is none.
std::optional<std::size_t> CommandPosition(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsValueAt(args, i)) continue;
    if (arg == "--") return i + 1 < args.size() ? std::optional(i + 1) : std::nullopt;
    if (!IsOption(arg)) return i;
  }
  return std::nullopt;
}

// The commands that do work, by the word that names them: every other place takes them from here.
constexpr std::pair<Command, std::string_view> kCommandWords[] = {
    {Command::kFind, "find"}, {Command::kPorts, "ports"}, {Command::kSet, "set"}, {Command::kCheck, "check"}};

std::optional<Command> CommandNamed(std::string_view name) {
  for (const auto& [command, word] : kCommandWords) {
    if (name == word) return command;
  }
  if (name == "help") return Command::kHelp;
  return std::nullopt;
}

// "find", "ports and set": the commands in `commands`, for a message.
std::string CommandWords(unsigned commands) {
  std::vector<std::string_view> words;
  for (const auto& [command, word] : kCommandWords) {
    if ((commands & Bit(command)) != 0) words.emplace_back(word);
  }
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

// A time as typed: a decimal number and its unit, read exactly, so that what is not a whole
// number of milliseconds is told apart from what merely has many digits.
struct TypedTime {
  long long wholeMs = 0;    // rounded down, or more than any bound when it does not fit
  bool exact = true;        // no part of a millisecond left over
  long long unitMs = 1;     // 1 for ms, 1000 for s, kMinuteMs for m
  std::string_view suffix;  // the unit as typed: "", "ms", "s" or "m"
};

constexpr long long kMinuteMs = 60000;

// `text` as digits, an optional fraction and an optional unit; unitMs is 0 for a unit that is
// neither ms nor s (nor m, where `minutes` takes it). Nothing when it is no number at all.
std::optional<TypedTime> ReadTime(std::string_view text, long long bareUnitMs, bool minutes) {
  constexpr std::string_view kDigits = "0123456789";
  const std::size_t wholeEnd = std::min(text.find_first_not_of(kDigits), text.size());
  if (wholeEnd == 0) return std::nullopt;
  std::size_t numberEnd = wholeEnd;
  std::string_view fraction;
  if (text.substr(wholeEnd).starts_with('.')) {
    numberEnd = std::min(text.find_first_not_of(kDigits, wholeEnd + 1), text.size());
    fraction = text.substr(wholeEnd + 1, numberEnd - wholeEnd - 1);
    if (fraction.empty()) return std::nullopt;
  }
  TypedTime time;
  time.suffix = text.substr(numberEnd);
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!std::all_of(time.suffix.begin(), time.suffix.end(), isLetter)) return std::nullopt;
  time.unitMs = time.suffix.empty() ? bareUnitMs : time.suffix == "ms" ? 1 : time.suffix == "s" ? 1000 : 0;
  if (minutes && time.suffix == "m") time.unitMs = kMinuteMs;
  if (time.unitMs == 0) return time;

  while (fraction.ends_with('0')) fraction.remove_suffix(1);
  long long fractionMs = 0;
  if (time.unitMs == kMinuteMs) {
    // A minute is no power of ten of milliseconds: its fraction is exact where it comes to whole ones.
    constexpr std::size_t kMostPlaces = 9;
    time.exact = fraction.size() <= kMostPlaces;
    long long tenths = 0;
    long long places = 1;
    for (const char digit : fraction.substr(0, kMostPlaces)) {
      tenths = tenths * 10 + (digit - '0');
      places *= 10;
    }
    time.exact = time.exact && tenths * kMinuteMs % places == 0;
    fractionMs = tenths * kMinuteMs / places;
  } else {
    // A second has three decimal places of milliseconds, a millisecond none.
    const std::size_t places = time.unitMs == 1000 ? 3 : 0;
    time.exact = fraction.size() <= places;
    std::string thousandths(fraction.substr(0, places));
    thousandths.resize(places, '0');
    fractionMs = thousandths.empty() ? 0 : std::stoll(thousandths);
  }

  constexpr long long kBeyondAnyBound = 1LL << 50;
  long long whole = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + wholeEnd, whole);
  if (error != std::errc() || whole > kBeyondAnyBound / time.unitMs) {
    time.wholeMs = kBeyondAnyBound;
    return time;
  }
  time.wholeMs = whole * time.unitMs + fractionMs;
  return time;
}

// How an option reads a time: its unit without one, and its bounds.
struct TimeRule {
  long long bareUnitMs;
  std::string_view bareUnitName;  // "milliseconds" or "seconds", for a message
  std::chrono::milliseconds least;
  std::chrono::milliseconds most;
  bool minutes = false;  // takes the unit m too
};

constexpr TimeRule kTimeoutRule{1, "milliseconds", std::chrono::milliseconds(1), std::chrono::hours(1)};
constexpr TimeRule kWaitRule{1000, "seconds", std::chrono::milliseconds(1), std::chrono::hours(1)};
constexpr TimeRule kRestRule{1000, "seconds", std::chrono::milliseconds(1), std::chrono::hours(1)};
// A run from cron may take hours; a deadline is typed in minutes as often as in seconds.
constexpr TimeRule kDeadlineRule{1000, "seconds", std::chrono::milliseconds(1), std::chrono::hours(24), true};

// `ms` as a user would type it in `unitMs` with `suffix`: 1500 in seconds is "1.5s".
std::string TimeText(long long ms, long long unitMs, std::string_view suffix) {
  std::string text = std::to_string(ms / unitMs);
  if (const long long rest = ms % unitMs; rest != 0) {
    std::string fraction = std::to_string(unitMs + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + std::string(suffix);
}

// "1ms", "3600s", "1440m" (where `minutes` are taken): a bound, in the unit that reads shortest.
std::string BoundText(std::chrono::milliseconds bound, bool minutes = false) {
  if (minutes && bound.count() % kMinuteMs == 0) return TimeText(bound.count(), kMinuteMs, "m");
  return bound.count() % 1000 == 0 ? TimeText(bound.count(), 1000, "s") : TimeText(bound.count(), 1, "ms");
}

class Parser {
 public:
  explicit Parser(Options& options) : options(options) {}

  void Option(const OptionSpec& option, const std::string& value) {
    const std::string_view name = option.name;
    if (option.TakesValue() && !option.repeatable) {
      const auto [earlier, first] = given.try_emplace(std::string(name), value);
      if (!first) {
        Fail(std::string(name) + " is given twice, as " + Quoted(earlier->second) + " and as " + Quoted(value) +
             ": give it once");
      }
    }
    if (name == "--help") {
      options.helpFor = options.command;
      options.command = Command::kHelp;
      helpAsked = true;
    } else if (name == "--json" || name == "--csv") {
      const Format format = name == "--json" ? Format::kJson : Format::kCsv;
      if (options.format != Format::kText && options.format != format) Fail("--json and --csv exclude each other: give one of them");
      options.format = format;
    } else if (name == "--from") {
      if (value.empty()) Fail("--from needs a file name, or - for standard input: for instance --from devices.csv");
      options.files.push_back(value);
    } else if (name == "--found") {
      options.found = true;
    } else if (name == "--to") {
      if (value.empty()) Fail("--to needs where to search: an address, a host name or a range, for instance --to 10.77.0.0/24");
      options.to.push_back(value);
    } else if (name == "--rate") {
      options.rate = Rate(option, value);
    } else if (name == "--rounds") {
      options.rounds = static_cast<int>(Number(option, value, 1, kMaxRounds));
    } else if (name == "--wait") {
      options.wait = Time(option, kWaitRule, value);
    } else if (name == "--timeout") {
      options.timeout = Time(option, kTimeoutRule, value);
    } else if (name == "--retries") {
      options.retries = static_cast<int>(Number(option, value, 0, kMaxRetries));
    } else if (name == "--parallel") {
      options.parallel = static_cast<int>(Number(option, value, 1, kMaxParallel));
    } else if (name == "--reply-port") {
      const std::size_t dash = value.find('-');
      if (dash == std::string::npos) {
        // The first of the eight ports answers come to.
        options.replyPort = static_cast<std::uint16_t>(Number(option, value, 1, 65535 - 7));
        options.replyPortLast = static_cast<std::uint16_t>(options.replyPort + 7);
      } else {
        options.replyPort = static_cast<std::uint16_t>(Number(option, value.substr(0, dash), 1, 65535));
        options.replyPortLast = static_cast<std::uint16_t>(Number(option, value.substr(dash + 1), 1, 65535));
        if (options.replyPortLast < options.replyPort) {
          Fail("--reply-port: the range " + Quoted(value) + " ends before it begins: give the lower port first, as in --reply-port " +
               std::to_string(options.replyPortLast) + "-" + std::to_string(options.replyPort));
        }
      }
    } else if (name == "--reply-port-rest") {
      options.replyPortRest = Time(option, kRestRule, value);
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
      if (!options.checksum) Fail("--checksum: " + Quoted(value) + " is no checksum setting; it is " + ChecksumChoices() + ": give --checksum on or --checksum off");
    } else if (name == "--verify") {
      options.verify = true;
    } else if (name == "--if-needed") {
      options.ifNeeded = true;
    } else if (name == "--strict") {
      options.strict = true;
    } else if (name == "--deadline") {
      options.deadline = Time(option, kDeadlineRule, value);
    } else if (name == "--summary") {
      if (value.empty()) Fail("--summary needs a file name: for instance --summary run.json");
      if (value == "-") {
        Fail("--summary cannot go to standard output, which the results take: give a file, for instance --summary run.json");
      }
      options.summary = value;
    }
  }

  void Check() {
    if (helpAsked) return;
    const Command command = options.command;
    if (options.rate && options.to.empty()) {
      Fail("--rate paces a search that goes to the addresses of --to: add --to, or leave --rate out");
    }
    if (command != Command::kPorts && command != Command::kSet && command != Command::kCheck) return;
    if (options.wait && !options.found) Fail("--wait is for the search that --found makes: add --found, or leave --wait out");
    if (options.replyPortRest && options.replyPort == 0) {
      Fail("--reply-port-rest is for the ports of --reply-port, which rest after each try: add --reply-port, or leave "
           "--reply-port-rest out");
    }
    if (!options.to.empty() && !options.found) Fail("--to says where the search of --found goes: add --found, or leave --to out");
    if (options.rounds && !options.found) Fail("--rounds is for the search that --found makes: add --found, or leave --rounds out");
    if (options.dryRun && options.found) {
      Fail("--dry-run sends nothing, so it cannot search for --found: list the devices instead, or leave --dry-run out");
    }
    if (options.devices.empty() && options.files.empty() && !options.found) {
      if (command == Command::kCheck) Fail("nothing to compare with: give --from FILE, a record or a plan of what the devices should show");
      Fail("no devices: list them, or give --from FILE or --found");
    }
  }

  // An option that `command` does not take, with where it belongs.
  [[noreturn]] void FailUnknown(std::string_view name) const {
    std::string why = "unknown option " + Quoted(name) + " for " + CommandName(options.command);
    if (const OptionSpec* option = OptionNamed(name)) {
      why += "; only " + CommandWords(option->commands) + (std::popcount(option->commands) == 1 ? " takes it" : " take it");
    } else if (name == "--version" || name == "-V") {
      why += "; it stands alone: obrindelctl --version";
    }
    Fail(why);
  }

  [[noreturn]] void Fail(const std::string& why) const { throw UsageError(options.command, why); }

  bool helpAsked = false;

 private:
  long long Number(const OptionSpec& option, const std::string& text, long long least, long long most) const {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < least || number > most) {
      Fail(std::string(option.name) + " takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
           ", not " + Quoted(text) + ": for instance " + std::string(option.name) + " " + std::string(option.example));
    }
    return number;
  }

  // Searches a second: "500", "500/s", or "2/ms" for 2,000 a second.
  double Rate(const OptionSpec& option, const std::string& text) const {
    std::string_view number = text;
    long long perUnit = 1;
    if (number.ends_with("/s")) {
      number.remove_suffix(2);
    } else if (number.ends_with("/ms")) {
      number.remove_suffix(3);
      perUnit = 1000;
    }
    long long count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    if (error != std::errc() || end != number.data() + number.size() || count < 1 || count > kMaxRateTyped / perUnit) {
      Fail(std::string(option.name) + " takes a whole number of searches a second from 1 to " + std::to_string(kMaxRateTyped) +
           " (or a second's share, per ms), not " + Quoted(text) + ": for instance --rate 500, --rate 500/s or --rate 2/ms");
    }
    return static_cast<double>(count * perUnit);
  }

  std::chrono::milliseconds Time(const OptionSpec& option, const TimeRule& rule, const std::string& text) const {
    const std::string name(option.name);
    const std::string range = "give a time from " + BoundText(rule.least) + " to " + BoundText(rule.most, rule.minutes) +
                              ", for instance " + name + " " + std::string(option.example);
    const std::string units = std::string(rule.minutes ? "a number with the unit ms, s or m (1500ms, 90s, 5m)"
                                                       : "a number with the unit ms or s (250ms, 1.5s)") +
                              ", or a bare number of " + std::string(rule.bareUnitName);
    const std::optional<TypedTime> time = ReadTime(text, rule.bareUnitMs, rule.minutes);
    if (!time) Fail(name + " takes a time: " + units + "; not " + Quoted(text));
    if (time->unitMs == 0) {
      Fail(name + ": " + Quoted(text) + " has a unit that is " + (rule.minutes ? "none of ms, s and m" : "neither ms nor s") + ": " +
           units);
    }
    if (time->wholeMs > rule.most.count() || (time->wholeMs == rule.most.count() && !time->exact)) {
      Fail(name + ": " + Quoted(text) + " is longer than " + BoundText(rule.most, rule.minutes) + ", the most it takes: " + range);
    }
    if (time->wholeMs < rule.least.count()) {
      Fail(name + ": " + Quoted(text) + " is shorter than " + BoundText(rule.least) + ", the least it takes: " + range);
    }
    if (!time->exact) {
      // Rounding would wait another time than the one asked for; the nearest two are named.
      // A minute's thousandths are no whole milliseconds: those are named in milliseconds.
      const long long unitMs = time->unitMs == kMinuteMs ? 1 : time->unitMs;
      const std::string_view suffix = time->unitMs == kMinuteMs ? "ms" : time->suffix;
      Fail(name + ": " + Quoted(text) + " is not a whole number of milliseconds, which times are counted in: give " +
           TimeText(time->wholeMs, unitMs, suffix) + " or " + TimeText(time->wholeMs + 1, unitMs, suffix));
    }
    return std::chrono::milliseconds(time->wholeMs);
  }

  Options& options;
  std::map<std::string, std::string, std::less<>> given;  // each single-valued option's value, as typed
};

// A line without a command: help or the version, or an error.
void ReadWithoutCommand(const std::vector<std::string>& args, Options& options, Parser& parser) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return;
    if (arg == "--version" || arg == "-V") {
      options.command = Command::kVersion;
      return;
    }
    if (IsOption(arg) && arg != "--" && !OptionNamed(OptionName(arg))) parser.Fail("unknown option " + Quoted(OptionName(arg)));
  }
  parser.Fail("no command given: give one of find, ports, set, check or help, for instance obrindelctl find");
}

// `obrindelctl help [COMMAND]`.
void ReadHelp(const std::vector<std::string>& args, std::size_t commandAt, Options& options, Parser& parser) {
  options.helpFor = Command::kOverview;
  std::optional<std::string> about;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i == commandAt) continue;
    if (arg == "--help" || arg == "-h") {
      options.helpFor = Command::kOverview;
      return;
    }
    if (IsOption(arg)) parser.Fail("help takes no option but --help, not " + Quoted(arg) + ": for instance obrindelctl help set");
    if (about) {
      parser.Fail("help takes one command at most, not " + Quoted(*about) + " and " + Quoted(arg) +
                  ": for instance obrindelctl help set");
    }
    about = arg;
  }
  if (!about) return;
  const std::optional<Command> command = CommandNamed(*about);
  if (!command) parser.Fail("unknown command " + Quoted(*about) + "; the commands are find, ports, set, check and help");
  options.helpFor = *command == Command::kHelp ? Command::kOverview : *command;
}

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) {
  Options options;
  Parser parser(options);
  const std::optional<std::size_t> commandAt = CommandPosition(args);
  if (!commandAt) {
    ReadWithoutCommand(args, options, parser);
    return options;
  }
  const std::optional<Command> command = CommandNamed(args[*commandAt]);
  if (!command) parser.Fail("unknown command " + Quoted(args[*commandAt]) + "; the commands are find, ports, set, check and help");
  options.command = *command;
  if (*command == Command::kHelp) {
    ReadHelp(args, *commandAt, options, parser);
    return options;
  }

  // Options before the command are read as those after it; a word before it is an option's value.
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i == *commandAt) continue;
    if (optionsEnded || !IsOption(arg)) {
      if (options.command == Command::kFind) {
        parser.Fail("a device was given, " + Quoted(arg) +
                    ", but find takes none: it lists every device that answers; to search given addresses or ranges, give each with --to; to ask given devices for their ports, use "
                    "obrindelctl ports");
      }
      options.devices.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::string_view name = OptionName(arg);
    const OptionSpec* option = OptionNamed(name);
    if (!option || (option->commands & Bit(options.command)) == 0) parser.FailUnknown(name);
    std::optional<std::string> value;
    if (const auto equals = arg.find('='); equals != std::string::npos) value = arg.substr(equals + 1);
    if (option->TakesValue()) {
      if (!value) {
        if (!IsValueAt(args, i + 1)) {
          parser.Fail(std::string(name) + " needs a value: for instance " + std::string(name) + " " + std::string(option->example));
        }
        value = args[++i];
      }
    } else if (value) {
      parser.Fail(std::string(name) + " takes no value, not " + Quoted(*value) + ": give " + std::string(name) + " alone");
    }
    parser.Option(*option, value.value_or(std::string()));
    if (parser.helpAsked) return options;
  }
  parser.Check();
  return options;
}

std::string HelpText(Command command) {
  switch (command) {
    case Command::kFind:
      return std::string(kFind) + std::string(kTimes) + std::string(kFindExit);
    case Command::kPorts:
      return std::string(kPorts) + std::string(kSearchAndRequests) + std::string(kPortsOutput) + std::string(kTimes) +
             std::string(kPortsExit);
    case Command::kSet:
      return std::string(kSet) + std::string(kSearchAndRequests) + std::string(kSetOutput) + std::string(kTimes) +
             std::string(kSetExit);
    case Command::kCheck:
      return std::string(kCheck) + std::string(kSearchAndRequests) + std::string(kCheckOutput) + std::string(kTimes) +
             std::string(kCheckExit);
    default:
      return std::string(kOverview);
  }
}

std::string_view CommandWord(Command command) {
  for (const auto& [named, word] : kCommandWords) {
    if (named == command) return word;
  }
  return {};
}

std::string CommandName(Command command) {
  const std::string_view word = CommandWord(command);
  return word.empty() ? std::string("obrindelctl") : "obrindelctl " + std::string(word);
}

}  // namespace obrindel::ctl
