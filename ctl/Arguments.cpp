#include "ctl/Arguments.h"

#include "ctl/CommandTable.h"
#include "ctl/InputText.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace obrindel::ctl {
namespace {

constexpr std::string_view kOverviewHead = R"(Usage: obrindelctl [OPTION...] COMMAND [OPTION...] [DEVICE...]
Finds network devices and reads and sets their ports' mode and hardware checksum, for scripts and
for many devices at once.
)";

constexpr std::string_view kOverviewTail = R"(
A command's options may stand before or after it (obrindelctl --json find), and a value may
follow an option after '=' (--timeout=250ms). Times take a unit: 250ms, 1.5s.

Results go to standard output, one line per device, or as JSON Lines (--json) or CSV (--csv);
reports go to standard error. Exit status: 0 all done, 1 some device failed (or the --deadline
passed), 2 usage or input error (nothing sent), 130 stopped by Ctrl-C (143 by SIGTERM). See
obrindelctl(1).
)";

// The options the overview lists, with what it says of each where that is not the option's own
// help line.
constexpr std::pair<std::string_view, std::string_view> kProgramRows[] = {
    {"--help", "show this text (with a command: that command's)"},
    {"--version", ""},
};

// What every command's help says of a TIME, after its options.
constexpr std::string_view kTimes = R"(A TIME is a number with its unit, ms or s, in whole milliseconds from 1ms to an hour (3600s);
a bare number counts in its option's unit. --deadline takes m (minutes) too, up to a day (1440m).
)";

// A lone "-" is an ordinary word, since --from - means standard input. "--" does count as an
// option here, so callers that treat it as the end of the options have to test for it themselves.
bool IsOption(std::string_view arg) { return arg.starts_with("-") && arg != "-"; }

// "--timeout" of "--timeout=250ms", and "--help" of "-h".
std::string_view OptionName(std::string_view arg) {
  // -h is the one short form mapped to a long name; -V is left as typed and compared directly
  // where it matters.
  if (arg == "-h") return "--help";
  // Without an '=' find gives npos, and substr then returns the whole word. The result is a view
  // into the argument, which has to outlive it.
  return arg.substr(0, arg.find('='));
}

// Whether args[i] is the value of the option before it, written as the next word. An option that
// we know is never taken for one, so that a forgotten value is told as such.
bool IsValueAt(const std::vector<std::string>& args, std::size_t i) {
  if (i == 0 || i >= args.size()) return false;
  const std::string& before = args[i - 1];
  const OptionEntry* option = IsOption(before) ? OptionNamed(OptionName(before)) : nullptr;
  if (!option || !option->TakesValue() || before.find('=') != std::string::npos) return false;
  const std::string& arg = args[i];
  return !IsOption(arg) || !(arg == "--" || OptionNamed(OptionName(arg)));
}

// Where the command stands: the first word that is neither an option nor an option's value, or
// the word after "--". Nothing when there is none.
std::optional<std::size_t> CommandPosition(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsValueAt(args, i)) continue;
    // After "--" the next word is the command even if it begins with a dash. A "--" at the very
    // end leaves no command.
    if (arg == "--") return i + 1 < args.size() ? std::optional(i + 1) : std::nullopt;
    if (!IsOption(arg)) return i;
  }
  return std::nullopt;
}

constexpr long long kMaxRateTyped = static_cast<long long>(kMaxRate);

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

// `ms` as a user would type it in `unitMs` with `suffix`: 1500 in seconds is "1.5s".
std::string TimeText(long long ms, long long unitMs, std::string_view suffix) {
  // The inverse of ReadTime. unitMs must be 1 or 1000, not the 0 that stands for an unknown unit.
  std::string text = std::to_string(ms / unitMs);
  if (const long long rest = ms % unitMs; rest != 0) {
    // Adding the unit keeps the leading zeros: for 1050 ms in seconds the rest is 50, 1050 without
    // its first digit is "050", and after the trailing zero goes the result is "1.05". The rest is
    // not 0, so a digit is left when the loop below stops.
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

  void Option(const OptionEntry& option, const std::string& value) {
    const std::string name(option.name);
    if (option.TakesValue() && !option.repeatable) {
      const auto [earlier, first] = given.try_emplace(name, value);
      if (!first) Fail(name + " is given twice, as " + Quoted(earlier->second) + " and as " + Quoted(value) + ": give it once");
    }
    named.insert(name);
    const std::string_view why = option.store(options, Read(option, value));
    if (!why.empty()) Fail(std::string(why));
    helpAsked = options.command == Command::kHelp;
  }

  void Check() {
    if (helpAsked) return;
    const CommandEntry& command = *CommandOf(options.command);
    // An option that only serves another, where the command takes that other.
    for (const OptionEntry& option : OptionTable()) {
      if (option.needs.empty() || !named.contains(option.name) || named.contains(option.needs)) continue;
      const OptionEntry* needed = OptionNamed(option.needs);
      if (!needed || !Takes(command, *needed)) continue;
      Fail(std::string(option.name) + " " + std::string(option.needsWhy) + ": add " + std::string(option.needs) + ", or leave " +
           std::string(option.name) + " out");
    }
    if (!TakesDevices(command)) return;
    if (options.dryRun && options.found) {
      Fail("--dry-run sends nothing, so it cannot search for --found: list the devices instead, or leave --dry-run out");
    }
    if (options.devices.empty() && options.files.empty() && !options.found) {
      if (command.command == Command::kCheck) Fail("nothing to compare with: give --from FILE, a record or a plan of what the devices should show");
      Fail("no devices: list them, or give --from FILE or --found");
    }
  }

  // An option that the command does not take, with where it belongs.
  [[noreturn]] void FailUnknown(std::string_view name) const {
    std::string why = "unknown option " + Quoted(name) + " for " + CommandName(options.command);
    if (const OptionEntry* option = OptionNamed(name)) {
      const int takers = CountCommandsTaking(*option);
      if (takers == 0) {
        why += "; it stands alone: obrindelctl " + std::string(option->name);
      } else {
        why += "; only " + CommandsTaking(*option) + (takers == 1 ? " takes it" : " take it");
      }
    }
    Fail(why);
  }

  // The error carries the command as far as it is known. Because this never returns, callers may
  // use a value right after the test that would have failed, such as an optional they dereference.
  [[noreturn]] void Fail(const std::string& why) const { throw UsageError(options.command, why); }

  // Set by Option and read by ParseArguments, which then stops reading. The command alone would
  // not show this to a caller that had stored it before.
  bool helpAsked = false;

 private:
  // The value as the option's kind reads it; refused with what to give instead.
  ReadValue Read(const OptionEntry& option, const std::string& text) const {
    ReadValue value;
    value.text = text;
    switch (option.kind) {
      case ValueKind::kSwitch:
      case ValueKind::kText:
        break;
      case ValueKind::kTime:
        value.time = Time(option, option.time, text);
        break;
      case ValueKind::kWhole:
        value.whole = Number(option, text, option.least, option.most);
        break;
      case ValueKind::kRate:
        value.rate = Rate(option, text);
        break;
      case ValueKind::kReplyPorts:
        if (const std::size_t dash = text.find('-'); dash == std::string::npos) {
          // The first of the eight ports answers come to.
          value.whole = Number(option, text, 1, 65535 - 7);
          value.last = value.whole + 7;
        } else {
          value.whole = Number(option, text.substr(0, dash), 1, 65535);
          value.last = Number(option, text.substr(dash + 1), 1, 65535);
          if (value.last < value.whole) {
            Fail("--reply-port: the range " + Quoted(text) + " ends before it begins: give the lower port first, as in --reply-port " +
                 std::to_string(value.last) + "-" + std::to_string(value.whole));
          }
        }
        break;
      case ValueKind::kPortName:
        if (auto why = WhyNoPortName(text)) Fail(std::string(option.name) + ": " + *why);
        break;
      case ValueKind::kMode: {
        const std::optional<int> mode = ReadMode(text);
        if (!mode) Fail(std::string(option.name) + ": unknown mode " + Quoted(text) + "; modes are " + ModeChoices());
        value.mode = *mode;
        break;
      }
      case ValueKind::kChecksum: {
        const std::optional<bool> checksum = ReadChecksum(text);
        if (!checksum) {
          Fail(std::string(option.name) + ": " + Quoted(text) + " is no checksum setting; it is " + ChecksumChoices() +
               ": give --checksum on or --checksum off");
        }
        value.checksum = *checksum;
        break;
      }
    }
    return value;
  }

  long long Number(const OptionEntry& option, const std::string& text, long long least, long long most) const {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < least || number > most) {
      Fail(std::string(option.name) + " takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
           ", not " + Quoted(text) + ": for instance " + std::string(option.name) + " " + std::string(option.example));
    }
    return number;
  }

  // Searches a second: "500", "500/s", or "2/ms" for 2,000 a second.
  double Rate(const OptionEntry& option, const std::string& text) const {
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

  std::chrono::milliseconds Time(const OptionEntry& option, const TimeRule& rule, const std::string& text) const {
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
  std::set<std::string, std::less<>> named;               // every option given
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
  parser.Fail("no command given: give one of " + CommandList("or") + ", for instance obrindelctl find");
}

// The command a word names, or a usage error that lists them.
Command NamedCommand(const std::string& word, const Parser& parser) {
  const CommandEntry* command = CommandNamed(word);
  if (!command) parser.Fail("unknown command " + Quoted(word) + "; the commands are " + CommandList("and"));
  return command->command;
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
  const Command command = NamedCommand(*about, parser);
  options.helpFor = command == Command::kHelp ? Command::kOverview : command;
}

// "  --timeout TIME   wait ...": a row of a help text, its lines after the first indented under
// the first; a name too long for its column has its text on the lines below.
std::string HelpLine(std::string_view name, std::string_view text) {
  constexpr std::size_t kColumn = 19;
  std::string line = "  " + std::string(name);
  if (line.size() + 2 > kColumn) {
    line += "\n";
    line.resize(line.size() + kColumn, ' ');
  } else {
    line.resize(kColumn, ' ');
  }
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    line += text.substr(start, end - start);
    line += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
    line.append(kColumn, ' ');
  }
  return line;
}

std::string OverviewText() {
  std::string text(kOverviewHead);
  text += "\nCommands:\n";
  for (const CommandEntry& command : CommandTable()) {
    std::string word(command.word);
    word.resize(std::max<std::size_t>(word.size() + 2, 9), ' ');
    text += "  " + word + std::string(command.summary) + "\n";
  }
  text += "\nOptions:\n";
  for (const auto& [name, help] : kProgramRows) {
    const OptionEntry& option = *OptionNamed(name);
    std::string names = std::string(option.alias) + ", " + std::string(option.name);
    names.resize(std::max<std::size_t>(names.size() + 2, 15), ' ');
    text += "  " + names + std::string(help.empty() ? option.help : help) + "\n";
  }
  return text + std::string(kOverviewTail);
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
  options.command = NamedCommand(args[*commandAt], parser);
  if (options.command == Command::kHelp) {
    ReadHelp(args, *commandAt, options, parser);
    return options;
  }
  const CommandEntry& command = *CommandOf(options.command);

  // Options before the command are read as those after it; a word before it is an option's value.
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i == *commandAt) continue;
    if (optionsEnded || !IsOption(arg)) {
      if (!TakesDevices(command)) {
        parser.Fail("a device was given, " + Quoted(arg) + ", but " + std::string(command.word) +
                    " takes none: it lists every device that answers; to search given addresses or ranges, give each with --to; to ask given devices for their ports, use "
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
    const OptionEntry* option = OptionNamed(name);
    if (!option || !Takes(command, *option)) parser.FailUnknown(name);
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
  const CommandEntry* entry = CommandOf(command);
  if (!entry || entry->rows.empty()) return OverviewText();
  std::string text(entry->head);
  for (const std::span<const HelpRow> rows : entry->rows) {
    for (const HelpRow& row : rows) {
      if (row.name.empty()) {
        text += "\n" + std::string(row.help) + (row.help.empty() ? "" : "\n");
        continue;
      }
      const OptionEntry* option = OptionNamed(row.name);
      std::string name(row.name);
      if (option && option->TakesValue()) name += " " + std::string(option->valueWord);
      text += HelpLine(name, row.help.empty() && option ? option->help : row.help);
    }
  }
  return text + "\n" + std::string(entry->closing) + std::string(kTimes) + "\n" + std::string(entry->exit);
}

std::string_view CommandWord(Command command) {
  const CommandEntry* entry = CommandOf(command);
  return entry && command != Command::kHelp ? entry->word : std::string_view();
}

std::string CommandName(Command command) {
  const std::string_view word = CommandWord(command);
  return word.empty() ? std::string("obrindelctl") : "obrindelctl " + std::string(word);
}

}  // namespace obrindel::ctl
