/*
 * Turns the words after the program's name into PluginOptions, or throws PluginUsageError at the
 * first word it cannot follow. ParsePluginArguments goes through the words from left to right,
 * looks each option up in kOptions, settles its value and passes both to Take, which converts the
 * value and stores it by the option's long name. Whether a record was given is judged only after
 * the last word, since help and version need none.
 */
#include "monitoring/PluginArguments.h"

#include <charconv>
#include <set>
#include <string_view>

namespace obrindel::monitoring {
namespace {

// Both spellings of an option lead to one entry, and longName is what Take and the check for
// repeats know it by.
struct Option {
  std::string_view longName;
  char shortName;  // 0: none
  bool takesValue;
};

// A new option needs an entry here and a branch in Take; with the entry alone it would be accepted
// and then have no effect.
constexpr Option kOptions[] = {
    {"from", 0, true},        {"warning", 'w', true}, {"critical", 'c', true},    {"timeout", 't', true},
    {"obrindelctl", 0, true}, {"retries", 0, true},   {"reply-port", 0, true},   {"help", 'h', false},
    {"version", 'V', false},
};

// The whole name must match: "--warn" does not stand for "--warning".
const Option* FindLong(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.longName == name) return &option;
  }
  return nullptr;
}

const Option* FindShort(char name) {
  for (const Option& option : kOptions) {
    // Entries without a short name hold 0 and are passed over, so no character can pick them.
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  return nullptr;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The message names the long option even when the short one was typed. An empty value is no range
// and throws too.
Range RangeOf(std::string_view option, const std::string& value) {
  std::optional<Range> range = ParseRange(value);
  if (!range) {
    throw PluginUsageError("--" + std::string(option) + ": " + Quoted(value) +
                           " is not a range; give a number of ports such as 10 (alert above 10), 10: (below 10), "
                           "~:10 (above 10), 10:20 (outside 10 to 20) or @10:20 (inside it)");
  }
  return *range;
}

std::chrono::seconds SecondsOf(const std::string& value) {
  long long seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // from_chars skips no blanks and may stop early, so the end is compared as well: "10s" stops at
  // the "s" and is refused. A number too large for long long comes back as an error.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || seconds < 1 ||
      seconds > kMaxTimeout.count()) {
    throw PluginUsageError("--timeout: " + Quoted(value) + " is not a whole number of seconds from 1 to " +
                           std::to_string(kMaxTimeout.count()));
  }
  return std::chrono::seconds(seconds);
}

// For an option without a value, `value` is empty. Options handed on become two words however they
// were typed: "--retries=3" is stored as "--retries", "3".
void Take(PluginOptions& options, const Option& option, const std::string& value) {
  const std::string_view name = option.longName;
  if (name == "from") {
    if (value.empty()) throw PluginUsageError("--from: give the record's file");
    options.record = value;
  } else if (name == "warning") {
    options.thresholds.warning = RangeOf(name, value);
  } else if (name == "critical") {
    options.thresholds.critical = RangeOf(name, value);
  } else if (name == "timeout") {
    options.timeout = SecondsOf(value);
  } else if (name == "obrindelctl") {
    if (value.empty()) throw PluginUsageError("--obrindelctl: give the program's path");
    options.obrindelctl = value;
  } else if (name == "retries" || name == "reply-port") {
    // obrindelctl checks these as it checks its own.
    options.handedOn.insert(options.handedOn.end(), {"--" + std::string(name), value});
  } else if (name == "help") {
    // Help and version share one field, so the later of the two on the command line wins.
    options.action = PluginOptions::Action::kHelp;
  } else if (name == "version") {
    options.action = PluginOptions::Action::kVersion;
  }
}

}  // namespace

PluginOptions ParsePluginArguments(const std::vector<std::string>& args) {
  PluginOptions options;
  // Views of the names in kOptions, which last as long as the program. As long names are kept,
  // "-w5" and "--warning=5" count as the same option.
  std::set<std::string_view> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const Option* option = nullptr;
    std::optional<std::string> value;
    // A bare "--" is left out here and ends as an unexpected word below, as does "-".
    if (word.starts_with("--") && word.size() > 2) {
      const std::size_t equals = word.find('=');
      // Only the first "=" divides name and value, so a file name may hold more of them. In
      // "--from=a" it stands at 6, which makes the name 4 characters long, from index 2.
      option = FindLong(std::string_view(word).substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (option == nullptr) throw PluginUsageError("unknown option " + Quoted(word.substr(0, equals)));
      if (equals != std::string::npos) {
        if (!option->takesValue) throw PluginUsageError("--" + std::string(option->longName) + " takes no value");
        value = word.substr(equals + 1);
      }
    } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
      // What follows the letter is its value as it stands, so short options cannot be joined:
      // "-hV" fails because -h takes no value.
      option = FindShort(word[1]);
      if (option == nullptr) throw PluginUsageError("unknown option " + Quoted(word.substr(0, 2)));
      if (word.size() > 2) {
        if (!option->takesValue) throw PluginUsageError("-" + std::string(1, word[1]) + " takes no value");
        value = word.substr(2);
      }
    } else {
      throw PluginUsageError("unexpected " + Quoted(word) + "; the record is given with --from FILE");
    }
    if (!given.insert(option->longName).second) {
      throw PluginUsageError("--" + std::string(option->longName) + " is given twice");
    }
    // A value given as empty, as in "--from=", is still a value: the next word is not used up, and
    // Take decides whether empty will do.
    if (option->takesValue && !value) {
      if (i + 1 == args.size()) throw PluginUsageError("--" + std::string(option->longName) + " needs a value");
      // The next word is taken even when it begins with a dash, which lets "-w -5:10" give a range
      // with a negative start.
      value = args[++i];
    }
    Take(options, *option, value.value_or(""));
  }
  if (options.action == PluginOptions::Action::kCheck && options.record.empty()) {
    throw PluginUsageError("no record given: give --from FILE, a record that obrindelctl ports --csv wrote");
  }
  return options;
}

// The numbers in this text are written out by hand: 10 and 3600 repeat kDefaultTimeout and
// kMaxTimeout, and the critical default of 0 repeats Thresholds. They must be changed together.
std::string PluginHelp() {
  return R"(Usage: check_obrindel --from FILE [-w RANGE] [-c RANGE] [-t SECONDS] [OPTION...]

A monitoring plugin: runs obrindelctl check on a record, every record line compared, and says
OK, WARNING, CRITICAL or UNKNOWN in one line with performance data, and in its exit status
(0, 1, 2, 3).

  --from FILE           the record: what obrindelctl ports wrote as CSV or JSON, or a plan
  -w, --warning RANGE   WARNING when the ports that drifted or whose device did not answer
                        are outside RANGE; by default no warning
  -c, --critical RANGE  CRITICAL when they are outside RANGE; default 0, so that any is
  -t, --timeout SECONDS the whole run's time, from 1 to 3600; default 10. obrindelctl is
                        given a little less, and what is not compared by then is UNKNOWN
  --obrindelctl PATH    the program to run; by default the obrindelctl beside this plugin,
                        else the one on PATH
  --retries N           handed on to obrindelctl: how often to try again when no answer
                        comes (2)
  --reply-port PORTS    handed on to obrindelctl: the UDP ports answers come to
  -h, --help            show this help
  -V, --version         show the version

A RANGE is a number of differences (ports that drifted or went unanswered, devices
unrecorded): 10 alerts above 10 (or below 0), 10: below 10, ~:10 above 10,
10:20 outside 10 to 20, @10:20 inside it. Help and version end with status 3 (UNKNOWN), as
they are no check's result. See man check_obrindel.

Example: check_obrindel --from /etc/obrindel/plant.csv -w 0 -c 5
  OBRINDEL WARNING - 2 of 240 ports drifted | drifted=2;;;0;240 unanswered=0;;;0;240 ...
)";
}

}  // namespace obrindel::monitoring
