// obrindelctl's command line: what ParseArguments makes of each line and what it refuses, with the
// message a user reads; a few runs of the real program inside the test's namespace, against the
// emulator, for what a user sees and what is sent; the bash completion, held to the help texts;
// and the command table, which every option is read by and the help, the completion and the
// manual page are made from, held to each of them.
#include "ctl/Arguments.h"
#include "ctl/CommandTable.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/CtlRun.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"

#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

namespace obrindel::testing::ctl_arguments {
namespace {

using ctl::Command;
using ctl::Format;
using ctl::Options;

// Turns a command into the word the tables here compare. The overview and the version are answered
// before the lookup; a command without a table entry gives "?", so that a failing row prints
// something readable and no null entry is followed.
std::string Word(Command command) {
  if (command == Command::kOverview) return "overview";
  if (command == Command::kVersion) return "version";
  const ctl::CommandEntry* entry = ctl::CommandOf(command);
  return entry ? std::string(entry->word) : "?";
}

// What a line came to, in a line: the command, then every option that differs from its default.
std::string Summary(const Options& options) {
  std::ostringstream summary;
  summary << Word(options.command);
  // Only a help command names a second command, so --help set gives "help for set", while a bare
  // -h is the overview command itself and gives just "overview".
  if (options.command == Command::kHelp) summary << " for " << Word(options.helpFor);
  if (options.format != Format::kText) summary << (options.format == Format::kJson ? " json" : " csv");
  for (const std::string& device : options.devices) summary << " device=" << device;
  for (const std::string& file : options.files) summary << " from=" << file;
  if (options.found) summary << " found";
  // An optional shows whenever it was given, even with the value it would have had anyway; the
  // time-out and the retries below are compared with their defaults, so giving the default itself
  // leaves no trace.
  if (options.wait) summary << " wait=" << options.wait->count() << "ms";
  if (options.timeout != ctl::kDefaultTimeout) summary << " timeout=" << options.timeout.count() << "ms";
  if (options.retries != ctl::kDefaultRetries) summary << " retries=" << options.retries;
  if (options.port) summary << " port=" << *options.port;
  if (options.mode) summary << " mode=" << *options.mode;
  if (options.checksum) summary << " checksum=" << (*options.checksum ? "on" : "off");
  if (options.verify) summary << " verify";
  if (options.dryRun) summary << " dry-run";
  return summary.str();
}

// Each row is parsed, summed up by Summary and compared with one string. That holds the row to
// what it sets and also to what it leaves alone, as an option changed by mistake would add a word
// to the summary.
TEST(CtlArguments, TakesTimesWithTheirUnitsAndOptionsOnEitherSideOfTheCommand) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string options;
  } cases[] = {
      {"milliseconds", {"ports", "10.0.0.7", "--timeout", "250ms"}, "ports device=10.0.0.7 timeout=250ms"},
      {"seconds", {"ports", "10.0.0.7", "--timeout", "1.5s"}, "ports device=10.0.0.7 timeout=1500ms"},
      {"a bare time-out counts milliseconds", {"ports", "10.0.0.7", "--timeout", "250"}, "ports device=10.0.0.7 timeout=250ms"},
      {"after an equals sign", {"ports", "10.0.0.7", "--timeout=2s"}, "ports device=10.0.0.7 timeout=2000ms"},
      {"the shortest", {"ports", "10.0.0.7", "--timeout", "0.001s"}, "ports device=10.0.0.7 timeout=1ms"},
      {"the longest", {"ports", "10.0.0.7", "--timeout", "3600000"}, "ports device=10.0.0.7 timeout=3600000ms"},
      {"zeros after the milliseconds", {"ports", "10.0.0.7", "--timeout", "1.2500s"}, "ports device=10.0.0.7 timeout=1250ms"},
      {"a bare wait counts seconds", {"find", "--wait", "0.5"}, "find wait=500ms"},
      {"a wait in milliseconds", {"find", "--wait", "300ms"}, "find wait=300ms"},
      {"a wait in seconds", {"find", "--wait=1.5s"}, "find wait=1500ms"},
      {"the shortest wait", {"find", "--wait", "0.001"}, "find wait=1ms"},
      {"the longest wait", {"find", "--wait", "3600"}, "find wait=3600000ms"},
      {"an option before the command", {"--json", "find"}, "find json"},
      {"options before and after",
       {"--json", "--timeout", "250ms", "set", "10.0.0.7", "--port", "eth0", "--mode=2"},
       "set json device=10.0.0.7 timeout=250ms port=eth0 mode=2"},
      {"a value before the command is no command", {"--from", "set", "ports"}, "ports from=set"},
      {"after -- the command, then only devices", {"--json", "--", "set", "--port"}, "set json device=--port"},
      {"--from as often as needed", {"ports", "--from", "a.csv", "--from=b.csv"}, "ports from=a.csv from=b.csv"},
      {"a switch twice", {"set", "10.0.0.7", "--verify", "--verify"}, "set device=10.0.0.7 verify"},
      {"-V", {"-V"}, "version"},
      {"--version", {"--version"}, "version"},
      {"-h", {"-h"}, "overview"},
      {"--help before the command", {"--help", "set"}, "help for set"},
      {"-h among options before the command", {"--json", "-h", "find"}, "help for find json"},
      {"-h after the command", {"ports", "10.0.0.7", "-h"}, "help for ports device=10.0.0.7"},
  };
  for (const auto& row : cases) {
    // The try stands inside the loop, so a row that is refused is reported by name with its
    // message and the rows after it still run.
    try {
      EXPECT_EQ(Summary(ctl::ParseArguments(row.args)), row.options) << row.name;
    } catch (const ctl::UsageError& e) {
      ADD_FAILURE() << row.name << ": refused: " << e.what();
    }
  }
}

// The opposite of the test above: each line must throw a UsageError, whose text tells the user
// what to give instead and whose command decides which help is pointed to.
TEST(CtlArguments, RefusesWhatCannotBeFollowedAndSaysWhatWouldDo) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Just "obrindelctl" where the line names no command that can be helped with. An option before
    // the command still counts for that command: --csv find --json points to obrindelctl find.
    std::string helpOf;  // the command whose --help the message points to
    // A part of the message, looked for anywhere in it. Rows may give only what is particular to
    // them, such as "give 2ms or 3ms" for 2.5ms, the whole milliseconds on either side.
    std::string says;
  } cases[] = {
      // Times.
      {"below a millisecond", {"find", "--wait", "0.0001"}, "obrindelctl find",
       "--wait: \"0.0001\" is shorter than 1ms, the least it takes: give a time from 1ms to 3600s, for instance --wait 1.5s"},
      {"no time at all", {"ports", "10.0.0.7", "--timeout", "0"}, "obrindelctl ports", "--timeout: \"0\" is shorter than 1ms"},
      {"a part of a millisecond, in bare seconds", {"find", "--wait", "1.0005"}, "obrindelctl find",
       "--wait: \"1.0005\" is not a whole number of milliseconds, which times are counted in: give 1 or 1.001"},
      {"a part of a millisecond, in milliseconds", {"ports", "10.0.0.7", "--timeout=2.5ms"}, "obrindelctl ports", "give 2ms or 3ms"},
      {"a part of a millisecond, in seconds", {"ports", "10.0.0.7", "--timeout", "0.0015s"}, "obrindelctl ports", "give 0.001s or 0.002s"},
      {"over an hour", {"ports", "10.0.0.7", "--timeout", "3601s"}, "obrindelctl ports",
       "--timeout: \"3601s\" is longer than 3600s, the most it takes: give a time from 1ms to 3600s, for instance --timeout 250ms"},
      {"just over an hour", {"find", "--wait", "3600.0001"}, "obrindelctl find", "\"3600.0001\" is longer than 3600s"},
      {"more digits than a number holds", {"ports", "10.0.0.7", "--timeout", "99999999999999999999999"}, "obrindelctl ports", "is longer than 3600s"},
      {"minutes", {"find", "--wait", "2min"}, "obrindelctl find",
       "--wait: \"2min\" has a unit that is neither ms nor s: a number with the unit ms or s (250ms, 1.5s), or a bare number of seconds"},
      {"a unit in capitals", {"ports", "10.0.0.7", "--timeout", "250MS"}, "obrindelctl ports", "\"250MS\" has a unit that is neither ms nor s"},
      {"a space before the unit", {"ports", "10.0.0.7", "--timeout", "250 ms"}, "obrindelctl ports",
       "--timeout takes a time: a number with the unit ms or s (250ms, 1.5s), or a bare number of milliseconds; not \"250 ms\""},
      {"an exponent", {"find", "--wait", "1e3"}, "obrindelctl find", "--wait takes a time"},
      {"no digit before the point", {"find", "--wait", ".5s"}, "obrindelctl find", "--wait takes a time"},
      {"no digit after the point", {"find", "--wait", "1.s"}, "obrindelctl find", "--wait takes a time"},
      {"a negative time", {"ports", "10.0.0.7", "--timeout", "-5"}, "obrindelctl ports", "--timeout takes a time"},
      // Values.
      {"no value at the end", {"ports", "10.0.0.7", "--timeout"}, "obrindelctl ports", "--timeout needs a value: for instance --timeout 250ms"},
      {"an option where the value should be", {"set", "10.0.0.7", "--port", "--mode", "1"}, "obrindelctl set",
       "--port needs a value: for instance --port eth0"},
      {"a switch with a value", {"ports", "10.0.0.7", "--json=yes"}, "obrindelctl ports", "--json takes no value, not \"yes\": give --json alone"},
      {"not a number", {"ports", "10.0.0.7", "--retries", "many"}, "obrindelctl ports",
       "--retries takes a whole number from 0 to 100, not \"many\": for instance --retries 3"},
      {"neither on nor off", {"set", "10.0.0.7", "--checksum", "yes"}, "obrindelctl set",
       "--checksum: \"yes\" is no checksum setting; it is on (开启, On) or off (关闭, Off): give --checksum on or --checksum off"},
      {"two formats", {"--csv", "find", "--json"}, "obrindelctl find", "--json and --csv exclude each other: give one of them"},
      // Given twice.
      {"--port twice", {"set", "10.0.0.7", "--port", "eth0", "--port=eth1", "--mode", "1"}, "obrindelctl set",
       "--port is given twice, as \"eth0\" and as \"eth1\": give it once"},
      {"--mode twice, the same", {"set", "10.0.0.7", "--port", "eth0", "--mode", "2", "--mode", "video-encoder"}, "obrindelctl set",
       "--mode is given twice, as \"2\" and as \"video-encoder\""},
      {"on both sides of the command", {"--timeout", "1s", "ports", "10.0.0.7", "--timeout", "2s"}, "obrindelctl ports",
       "--timeout is given twice, as \"1s\" and as \"2s\""},
      {"--wait twice", {"find", "--wait", "1", "--wait", "1"}, "obrindelctl find", "--wait is given twice"},
      {"a reply port range backwards", {"ports", "10.0.0.7", "--reply-port", "7207-7200"}, "obrindelctl ports",
       "--reply-port: the range \"7207-7200\" ends before it begins: give the lower port first, as in --reply-port 7200-7207"},
      // Options the command does not take.
      {"another command's option", {"find", "--port", "eth0"}, "obrindelctl find",
       "unknown option \"--port\" for obrindelctl find; only set and check take it"},
      {"another command's option, before the command", {"--timeout", "1s", "find"}, "obrindelctl find",
       "unknown option \"--timeout\" for obrindelctl find; only ports, set and check take it"},
      {"nobody's option", {"ports", "10.0.0.7", "--colour"}, "obrindelctl ports", "unknown option \"--colour\" for obrindelctl ports"},
      {"the version after a command", {"set", "-V"}, "obrindelctl set", "unknown option \"-V\" for obrindelctl set; it stands alone: obrindelctl --version"},
      {"a switch after --", {"--", "find", "--json"}, "obrindelctl find", "a device was given, \"--json\", but find takes none"},
      // Commands, and what goes with them.
      {"nothing", {}, "obrindelctl", "no command given: give one of find, ports, set, check or help, for instance obrindelctl find"},
      {"options without a command", {"--json", "--timeout", "1s"}, "obrindelctl", "no command given"},
      {"an unknown option without a command", {"--colour"}, "obrindelctl", "unknown option \"--colour\""},
      {"an unknown command", {"--json", "configure"}, "obrindelctl", "unknown command \"configure\"; the commands are find, ports, set, check and help"},
      {"find with a device", {"find", "10.0.0.7"}, "obrindelctl find",
       "a device was given, \"10.0.0.7\", but find takes none: it lists every device that answers; to search given addresses or ranges, give each with --to; to ask given devices for their ports, use obrindelctl ports"},
      {"no devices", {"--json", "ports"}, "obrindelctl ports", "no devices: list them, or give --from FILE or --found"},
      {"a wait without a search", {"ports", "10.0.0.7", "--wait", "2s"}, "obrindelctl ports",
       "--wait is for the search that --found makes: add --found, or leave --wait out"},
      {"a dry run cannot search", {"ports", "--found", "--dry-run"}, "obrindelctl ports",
       "--dry-run sends nothing, so it cannot search for --found: list the devices instead, or leave --dry-run out"},
      {"help for two commands", {"help", "set", "ports"}, "obrindelctl",
       "help takes one command at most, not \"set\" and \"ports\": for instance obrindelctl help set"},
      {"help with an option", {"--json", "help"}, "obrindelctl", "help takes no option but --help, not \"--json\""},
      {"help for an unknown command", {"help", "configure"}, "obrindelctl", "unknown command \"configure\""},
  };
  for (const auto& row : cases) {
    try {
      const Options options = ctl::ParseArguments(row.args);
      // Reached only when nothing was thrown. The summary shows what the parser made of a line it
      // had to refuse.
      ADD_FAILURE() << row.name << ": taken as " << Summary(options);
    } catch (const ctl::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << row.name << ": " << e.what();
      EXPECT_EQ(ctl::CommandName(e.command), row.helpOf) << row.name;
    }
  }
}

// The payloads the emulator got, in order, each with the reply port it names set to 0, as the
// system picked it.
std::vector<std::string> PayloadsTo(const EmulatorProcess& emulator, const std::string& device) {
  std::vector<std::string> payloads;
  // A log line is a number, the sender's address and port, the address asked, then the payload.
  // The first group is that address and the second the rest of the line, spaces included.
  static const std::regex kLine(R"(\d+ [\d.]+:\d+ ([\d.]+) (.*))");
  // Matches the number only as the message writer puts it, with one space after the colon. The
  // port differs from try to try, so without this replacement no payload could be compared with a
  // fixed one.
  static const std::regex kReplyPort(R"("port": \d+)");
  for (const std::string& line : emulator.LogLines()) {
    std::smatch parts;
    // Lines of another form or for another device are passed over. The match keeps iterators into
    // the line, so its parts are used here, before the loop moves on.
    if (std::regex_match(line, parts, kLine) && parts[1] == device) {
      payloads.push_back(std::regex_replace(parts[2].str(), kReplyPort, "\"port\": 0"));
    }
  }
  return payloads;
}

class CtlCommandLine : public ::testing::Test {
 protected:
  void SetUp() override { network.AddLocalRange("10.83.0.0/16"); }
  TestNetwork network;
};

// Follows options given before the command through the real program, to its output and to the
// payloads the emulator logs, where the parsing tests stop at the Options.
TEST_F(CtlCommandLine, OptionsBeforeTheCommandTakeEffect) {
  // The emulator answers for the range but not for 10.83.0.9. It still logs what that address is
  // sent, which lets the tries be counted below.
  EmulatorProcess emulator({"--silent", "10.83.0.9"});
  // The search of `find` goes out of the address this host's name resolves to, 127.0.1.1, and
  // reaches the emulator on this host, which announces 127.0.0.1.
  const ProgramRun found = RunCtl({"--json", "--wait", "300ms", "find"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(Lines(found.out),
            std::vector<std::string>{R"({"device": "127.0.0.1", "card": "lo", "localAddress": "127.0.1.1", "source": "127.0.0.1"})"});

  // One device answers and one stays silent: with --retries 1 the silent one is tried twice, 100
  // ms each, so the run stays short.
  const ProgramRun set = RunCtl({"--json", "--retries", "1", "--timeout=100ms", "set", "10.83.0.1", "10.83.0.9", "--port=eth1",
                                 "--mode", "video-encoder", "--checksum", "on"});
  // One device without an answer is enough to fail the run, though the other was configured.
  // Status 2 is kept for usage errors, as the next test checks.
  EXPECT_EQ(set.status, 1) << set.err;
  // Keyed by device, so that the checks don't depend on which of the two results is written first.
  std::map<std::string, nlohmann::json> results;
  for (const std::string& line : Lines(set.out)) {
    const nlohmann::json result = nlohmann::json::parse(line);
    results[result.at("device")] = result;
  }
  // Both must be there before the look-ups below, as [] on the map would add an empty entry for a
  // device that is missing.
  ASSERT_EQ(results.size(), 2U) << set.out;
  EXPECT_EQ(results["10.83.0.1"]["result"], "ok");
  EXPECT_EQ(results["10.83.0.9"]["result"], "no-answer");
  EXPECT_EQ(results["10.83.0.9"]["tries"], 2) << "--retries 1 before the command";
  // With --checksum given no query goes ahead of the configuration, so this one payload is all the
  // device gets. The name video-encoder has become mode 2, and the last argument, 0, is the reply
  // port as PayloadsTo leaves it.
  EXPECT_EQ(PayloadsTo(emulator, "10.83.0.1"), std::vector<std::string>{ConfigRequest("eth1", 2, true, 0)});
  // The first try and its retry, the same but for the reply port, which PayloadsTo has set to 0 in
  // both.
  EXPECT_EQ(PayloadsTo(emulator, "10.83.0.9"), std::vector<std::string>(2, ConfigRequest("eth1", 2, true, 0)));
}

// Runs the real program for a few refused lines: the message goes to standard error, standard
// output stays empty, and a line is refused as a whole before any of it is acted on.
TEST_F(CtlCommandLine, AUsageErrorEndsWithStatus2AndSendsNothing) {
  // Runs only to take note: had a refused line sent a request or a search to this host, its log
  // would show it.
  EmulatorProcess emulator;
  const struct {
    std::vector<std::string> args;
    // A part of standard error. The first row gives a whole line of it, with the program's name
    // and the command before the message and the pointer to the help after it.
    std::string says;
  } cases[] = {
      {{"find", "--wait", "0.0001"},
       "obrindelctl: find: --wait: \"0.0001\" is shorter than 1ms, the least it takes: give a time from 1ms to 3600s, "
       "for instance --wait 1.5s; see obrindelctl find --help\n"},
      {{"set", "10.83.0.1", "--port", "eth0", "--port", "eth1", "--mode", "1", "--checksum", "on"},
       "--port is given twice, as \"eth0\" and as \"eth1\": give it once"},
      {{"--port", "eth0", "find"}, "unknown option \"--port\" for obrindelctl find; only set and check take it"},
      {{"ports", "10.83.0.1", "--timeout", "2.5"}, "--timeout: \"2.5\" is not a whole number of milliseconds"},
  };
  for (const auto& row : cases) {
    const ProgramRun run = RunCtl(row.args);
    EXPECT_EQ(run.status, 2) << row.args[0] << ": " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
  }
  // Looked at once, after all the rows, so it speaks for each of them.
  EXPECT_EQ(emulator.LogLines(), std::vector<std::string>{}) << "sent after a usage error";

  // The long and the short form are held to each other and to the program's name, so no version
  // number has to be kept up to date here.
  const ProgramRun version = RunCtl({"--version"});
  const ProgramRun shortVersion = RunCtl({"-V"});
  EXPECT_EQ(shortVersion.status, 0);
  EXPECT_TRUE(shortVersion.out.starts_with("obrindelctl ")) << shortVersion.out;
  EXPECT_EQ(shortVersion.out, version.out);
}

// What the bash completion offers for `words`, the last of which is being completed. Readline
// splits "--mode=v" into "--mode", "=" and "v" where COMP_WORDBREAKS holds "="; the tests give
// both forms.
std::set<std::string> Completed(const std::vector<std::string>& words) {
  // Plays readline's part in a bash of its own: it loads the completion, fills COMP_WORDS and
  // COMP_CWORD, calls the function and prints COMPREPLY, one offer a line. The word "complete"
  // becomes $0, so that the given words start at $1. For obrindelctl set --mode=v there are three
  // of them, and COMP_CWORD is 2, the index of the last.
  std::vector<std::string> command = {"/bin/bash", "-c",
                                      "source " OBRINDELCTL_COMPLETION "\n"
                                      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _obrindelctl\n"
                                      "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                      "complete"};
  command.insert(command.end(), words.begin(), words.end());
  const ProgramRun run = RunProgram(command);
  EXPECT_EQ(run.status, 0) << run.err;
  // A set, as the order of the offers doesn't matter to these tests; an offer made twice would not
  // show either.
  std::set<std::string> offered;
  for (const std::string& line : Lines(run.out)) {
    // With nothing to offer, printf still prints one empty line, which must come out as an empty
    // set.
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

// Each option a help text lists at the start of a line, with the word that names its value
// (empty for an option that takes none).
std::map<std::string, std::string> OptionsListed(const std::string& help) {
  std::map<std::string, std::string> options;
  // The spacing tells a value's word from the description: one space before the word, two or more
  // before the text. "  --wait TIME  ..." gives --wait with TIME, and a switch, whose name is
  // followed by two spaces, gives an empty word. Continuation lines are indented further and don't
  // match.
  static const std::regex kLine(R"(^  (--[a-z-]+)(?: ([A-Za-z|]+))?(?:  .*)?$)");
  for (const std::string& line : Lines(help)) {
    std::smatch parts;
    if (std::regex_match(line, parts, kLine)) options[parts[1]] = parts[2];
  }
  return options;
}

// Takes the help texts as the measure and asks the completion about each option they list: whether
// it takes a value, and for a time which units may follow the number.
TEST(CtlCompletion, KnowsWhichOptionsTakeValuesAndTheUnitsOfTimes) {
  // Starts with --version, which belongs to no command and so is added by hand to what the help
  // texts list.
  std::set<std::string> everyOption = {"--version"};
  for (const Command command : {Command::kFind, Command::kPorts, Command::kSet, Command::kCheck}) {
    const std::string word = Word(command);
    const std::map<std::string, std::string> options = OptionsListed(ctl::HelpText(command));
    // Without this a help text whose layout no longer fits the pattern would give no options, and
    // the loop below would pass without checking anything.
    ASSERT_FALSE(options.empty()) << word;
    for (const auto& [option, value] : options) {
      everyOption.insert(option);
      // Before the command: a switch is followed by the command, here find, which takes only
      // --csv of the options that start so; an option's value is no command.
      const std::set<std::string> afterFind = value.empty() ? std::set<std::string>{"--csv"} : std::set<std::string>{"--checksum", "--csv"};
      // After a switch, "find" is the command and only its --csv fits. After an option with a
      // value, "find" is that value; no command is known yet, so the options of all commands are
      // offered and --checksum fits too.
      EXPECT_EQ(Completed({"obrindelctl", option, "find", "--c"}), afterFind) << option << " " << value;
      if (value != "TIME") continue;
      // --deadline alone takes minutes too.
      const bool minutes = option == "--deadline";
      std::set<std::string> units = {"ms", "s"};
      if (minutes) units.insert("m");
      // The offers for a number already typed: "1.5" gives 1.5ms and 1.5s, and 1.5m as well where
      // minutes are taken.
      const auto after = [&](const std::string& typed) {
        std::set<std::string> offers;
        for (const std::string& unit : units) offers.insert(typed + unit);
        return offers;
      };
      EXPECT_EQ(Completed({"obrindelctl", word, option, "1.5"}), after("1.5")) << option;
      // Here the option and its value are one word, and an offer replaces the whole word, so it
      // must repeat "--wait=" or whichever option it is. After 25m only ms can follow, as s no
      // longer fits; for --deadline 25m is complete as it stands too.
      const std::set<std::string> afterM = minutes ? std::set<std::string>{option + "=25ms", option + "=25m"} : std::set<std::string>{option + "=25ms"};
      EXPECT_EQ(Completed({"obrindelctl", word, option + "=25m"}), afterM) << option;
      // The form readline has split at the equals sign: only the number is being completed, so the
      // offers don't repeat the option. No command is given, so the units must be known from the
      // option alone.
      EXPECT_EQ(Completed({"obrindelctl", option, "=", "2"}), after("2")) << option;
    }
  }
  // Checked after the loops, once the options of all four commands have been gathered.
  EXPECT_EQ(Completed({"obrindelctl", "--"}), everyOption) << "before the command, every command's options";
}

// Fixed examples beside the derived checks above: finding the command behind options that take a
// value or don't, and completing a value in each form the equals sign can arrive in.
TEST(CtlCompletion, CompletesOptionsBeforeTheCommandAndValuesAfterAnEqualsSign) {
  const struct {
    std::vector<std::string> words;
    std::set<std::string> offered;
  } cases[] = {
      {{"obrindelctl", "--json", "f"}, {"find"}},
      {{"obrindelctl", "--timeout", "250ms", "ports", "--ti"}, {"--timeout"}},
      {{"obrindelctl", "--from=x.csv", "s"}, {"set"}},
      {{"obrindelctl", "--from", "=", "x.csv", "s"}, {"set"}},
      {{"obrindelctl", "--mode", "v"}, {"video-encoder"}},
      {{"obrindelctl", "set", "--mode=v"}, {"--mode=video-encoder"}},
      {{"obrindelctl", "set", "--mode", "=", "v"}, {"video-encoder"}},
      {{"obrindelctl", "set", "--mode", "="}, {"0", "1", "2", "service", "data-channel", "video-encoder", "业务接口", "数据通道接口", "视频编码器连接接口"}},
      {{"obrindelctl", "set", "--checksum=o"}, {"--checksum=on", "--checksum=off"}},
      {{"obrindelctl", "ports", "--timeout", "25x"}, {}},
      {{"obrindelctl", "ports", "--retries="}, {}},
      {{"obrindelctl", "find", ""}, {"--to", "--rate", "--rounds", "--wait", "--deadline", "--summary", "--json", "--csv", "--help"}},
      {{"obrindelctl", "--", "set", "--v"}, {}},  // devices only, after --
  };
  for (const auto& row : cases) {
    // The brackets show where one word ends and the next begins, which the two forms of --mode=v
    // differ in, and make an empty last word visible in a failure.
    std::string line;
    for (const std::string& word : row.words) line += "[" + word + "]";
    EXPECT_EQ(Completed(row.words), row.offered) << line;
  }
}

// The command line that gives `option` with `value` (alone where it takes none) to the first command
// that takes it, with a device where the command wants one, and with the options it needs.
std::vector<std::string> LineWith(const ctl::OptionEntry& option, const std::string& value) {
  // Stays null for an option no command takes. The line is then empty, and parsing an empty line
  // is refused.
  const ctl::CommandEntry* command = nullptr;
  for (const ctl::CommandEntry& candidate : ctl::CommandTable()) {
    if (!command && ctl::Takes(candidate, option)) command = &candidate;
  }
  if (!command) return {};
  std::vector<std::string> args = {std::string(command->word)};
  // A command that wants devices would refuse the line for lack of one, and the refusal would be
  // laid to the option being tested.
  if (ctl::TakesDevices(*command)) args.push_back("10.0.0.7");
  // Follows the chain of needed options and gives each one with the example from its table entry.
  // It ends at an option that needs nothing, or at one this command doesn't take. The needs in the
  // table must not lead back to themselves, as the walk would then have no end.
  for (const ctl::OptionEntry* needing = &option; !needing->needs.empty();) {
    const ctl::OptionEntry* needed = ctl::OptionNamed(needing->needs);
    if (!needed || !ctl::Takes(*command, *needed)) break;
    args.push_back(std::string(needed->name));
    if (needed->TakesValue()) args.push_back(std::string(needed->example));
    needing = needed;
  }
  // The option comes last on the line. The check for switches relies on this: it drops the last
  // argument to get the line without the option, and appends "=yes" to it.
  args.push_back(std::string(option.name));
  if (option.TakesValue()) args.push_back(value);
  return args;
}

// What the line comes to; nothing when it is refused.
std::optional<Options> Read(const std::vector<std::string>& args) {
  // Makes a refusal a value that can be compared, so that the table's checks can ask whether a
  // line is read and whether two lines come to the same Options. Only a UsageError counts as a
  // refusal.
  try {
    return ctl::ParseArguments(args);
  } catch (const ctl::UsageError&) {
    return std::nullopt;
  }
}

// Every line of every help text that describes `option`, its continuation lines joined to it.
std::string HelpOf(const ctl::OptionEntry& option) {
  std::string said;
  for (const ctl::CommandEntry& command : ctl::CommandTable()) {
    if (!ctl::Takes(command, option)) continue;
    // Starts afresh for each command, so that the end of one help text can't run on into the next.
    bool in = false;
    for (const std::string& line : Lines(ctl::HelpText(command.command))) {
      // The space after the name, or the end of the line, keeps --reply-port from also taking the
      // lines of --reply-port-rest.
      if (line.starts_with("  " + std::string(option.name) + " ") || line == "  " + std::string(option.name)) {
        in = true;
      } else if (!line.starts_with("                   ")) {
        in = false;
      }
      if (in) said += " " + line;
    }
  }
  // Runs of spaces become one, so that a phrase broken over two lines of a help text is still
  // found as one piece by the checks below.
  return std::regex_replace(said, std::regex(" +"), " ");
}

// How an option of each kind reads its value, as its help and its completion say it does: one
// case for each kind, held for every option of that kind in the table.
TEST(CtlTable, EveryOptionIsReadAsItsHelpSays) {
  using Check = std::function<void(const ctl::OptionEntry&, const std::string& help)>;
  const auto reads = [](const ctl::OptionEntry& option, const std::string& value) { return Read(LineWith(option, value)); };
  // Both values must be read before they are compared: two refusals would be equal as well, and
  // would pass for the same reading.
  const auto same = [&](const ctl::OptionEntry& option, const std::string& a, const std::string& b) {
    const std::optional<Options> first = reads(option, a);
    const std::optional<Options> second = reads(option, b);
    EXPECT_TRUE(first && second && *first == *second) << option.name << ": " << a << " and " << b << " read differently";
  };
  const auto offered = [](const ctl::OptionEntry& option) {
    std::vector<std::string> words;
    std::istringstream offers{std::string(option.offers)};
    for (std::string word; offers >> word;) words.push_back(word);
    return words;
  };
  // One check for each kind of value, found by the kind of the option. A check gets the table
  // entry and the joined help, so it can hold the parser to the words a user reads.
  const std::map<ctl::ValueKind, Check> cases = {
      {ctl::ValueKind::kSwitch,
       [&](const ctl::OptionEntry& option, const std::string&) {
         const std::vector<std::string> line = LineWith(option, "");
         const std::optional<Options> given = Read(line);
         std::vector<std::string> without(line.begin(), line.end() - 1);
         // The line without the switch may be refused altogether; that counts as a difference too,
         // as the switch was then what made the line valid.
         EXPECT_TRUE(given && *given != Read(without)) << option.name << " changes nothing";
         std::vector<std::string> valued = line;
         valued.back() += "=yes";
         EXPECT_FALSE(Read(valued)) << option.name << " takes a value";
       }},
      {ctl::ValueKind::kText,
       [&](const ctl::OptionEntry& option, const std::string&) {
         EXPECT_TRUE(reads(option, std::string(option.example))) << option.name;
         EXPECT_FALSE(reads(option, "")) << option.name << " takes nothing for a value";
       }},
      {ctl::ValueKind::kTime,
       [&](const ctl::OptionEntry& option, const std::string& help) {
         // "a bare number of seconds", "a bare number counts in seconds".
         std::smatch unit;
         // The unit of a bare number is read out of the help and then tried on the parser. The
         // assertion ends this option's check where the help names no unit, as the next line needs
         // it.
         ASSERT_TRUE(std::regex_search(help, unit, std::regex("bare number (?:of|counts in) (seconds|milliseconds)"))) << option.name << ": " << help;
         same(option, "2", unit[1] == "seconds" ? "2s" : "2ms");
         same(option, "1.5s", "1500ms");
         EXPECT_EQ(reads(option, "5m").has_value(), option.time.minutes) << option.name;
         // Minutes must be both read and mentioned, or neither. The word boundary after the m
         // keeps a time such as 250ms from counting as minutes.
         EXPECT_EQ(std::regex_search(help, std::regex(R"(\b\d+m\b)")), option.time.minutes) << option.name << ": " << help;
         EXPECT_FALSE(reads(option, "0")) << option.name;
       }},
      {ctl::ValueKind::kWhole,
       [&](const ctl::OptionEntry& option, const std::string&) {
         // Both bounds belong to the range, and one step beyond either is refused: for --retries,
         // from 0 to 100, this reads 0 and 100 and refuses -1 and 101.
         EXPECT_TRUE(reads(option, std::to_string(option.least))) << option.name;
         EXPECT_TRUE(reads(option, std::to_string(option.most))) << option.name;
         EXPECT_FALSE(reads(option, std::to_string(option.least - 1))) << option.name;
         EXPECT_FALSE(reads(option, std::to_string(option.most + 1))) << option.name;
         EXPECT_FALSE(reads(option, "2.5")) << option.name;
       }},
      {ctl::ValueKind::kRate,
       [&](const ctl::OptionEntry& option, const std::string& help) {
         EXPECT_NE(help.find("500, 500/s or 2/ms"), std::string::npos) << option.name << ": " << help;
         // A bare number counts per second, so 2/ms, two in each of 1000 milliseconds, must come
         // to the same as 2000.
         same(option, "500", "500/s");
         same(option, "2/ms", "2000");
         EXPECT_FALSE(reads(option, "0")) << option.name;
       }},
      {ctl::ValueKind::kReplyPorts,
       [&](const ctl::OptionEntry& option, const std::string& help) {
         EXPECT_NE(help.find("FIRST-LAST, or PORT for PORT to PORT+7"), std::string::npos) << option.name << ": " << help;
         // A single port stands for eight, itself and the seven after it, so 7200 must equal the
         // range written out.
         same(option, "7200", "7200-7207");
         EXPECT_FALSE(reads(option, "7207-7200")) << option.name;
       }},
      {ctl::ValueKind::kPortName,
       [&](const ctl::OptionEntry& option, const std::string&) {
         // Whatever the completion offers for this option must also be read. An option that offers
         // no words passes the loop, and only the over-long name below is tried.
         for (const std::string& word : offered(option)) EXPECT_TRUE(reads(option, word)) << option.name << " " << word;
         EXPECT_FALSE(reads(option, std::string(2000, 'e'))) << option.name;
       }},
      {ctl::ValueKind::kMode,
       [&](const ctl::OptionEntry& option, const std::string& help) {
         // "0, 1 or 2, or the mode's name: 业务接口 (service), ..."
         for (const std::string& word : offered(option)) EXPECT_TRUE(reads(option, word)) << option.name << " " << word;
         same(option, "0", "service");
         same(option, "1", "数据通道接口");
         same(option, "2", "video-encoder");
         EXPECT_NE(help.find("0, 1 or 2"), std::string::npos) << option.name << ": " << help;
         EXPECT_FALSE(reads(option, "3")) << option.name;
       }},
      {ctl::ValueKind::kChecksum,
       [&](const ctl::OptionEntry& option, const std::string& help) {
         // "on (开启, On) or off (关闭, Off)"
         EXPECT_NE(help.find("on (开启, On) or off (关闭, Off)"), std::string::npos) << option.name << ": " << help;
         for (const std::string& word : offered(option)) EXPECT_TRUE(reads(option, word)) << option.name << " " << word;
         same(option, "on", "开启");
         same(option, "on", "On");
         same(option, "off", "关闭");
         same(option, "off", "Off");
         // The pairs above would also agree if both settings were read as one; this tells them
         // apart.
         EXPECT_NE(reads(option, "on"), reads(option, "off"));
         EXPECT_FALSE(reads(option, "yes")) << option.name;
       }},
  };
  std::set<ctl::ValueKind> used;
  for (const ctl::OptionEntry& option : ctl::OptionTable()) {
    if (ctl::CountCommandsTaking(option) == 0) continue;  // --version stands alone
    used.insert(option.kind);
    const auto check = cases.find(option.kind);
    // Fatal, as the next line follows the iterator. A new kind of value in the table stops the
    // test here until it has a check of its own.
    ASSERT_NE(check, cases.end()) << option.name << ": a kind of value with no case here";
    check->second(option, HelpOf(option));
  }
  // Each kind counted in used has a case by now, so a difference can only be a case left over.
  EXPECT_EQ(used.size(), cases.size()) << "a case for a kind that no option has";
}

// Each command's help lists the options the table gives it, each with the word of its value.
TEST(CtlTable, EachHelpListsTheOptionsItsCommandTakes) {
  for (const ctl::CommandEntry& command : ctl::CommandTable()) {
    // A command with no rows in the table is held only to the overview, further down.
    if (command.rows.empty()) continue;
    std::map<std::string, std::string> taken;
    for (const ctl::OptionEntry& option : ctl::OptionTable()) {
      if (ctl::Takes(command, option)) taken[std::string(option.name)] = std::string(option.valueWord);
    }
    // Whole maps are compared, so an option missing from the help, one too many, or a wrong word
    // for the value each fail.
    EXPECT_EQ(OptionsListed(ctl::HelpText(command.command)), taken) << command.word;
  }
  const std::string overview = ctl::HelpText(Command::kOverview);
  for (const ctl::CommandEntry& command : ctl::CommandTable()) {
    // The line break and two spaces before the word tie it to the start of a line, so that a
    // mention of the command in running text is not enough.
    EXPECT_NE(overview.find("\n  " + std::string(command.word) + " "), std::string::npos) << command.word << " is not in the overview";
  }
}

// The completion offers each command's options, and for each option's value what the table says.
TEST(CtlTable, TheCompletionOffersEveryOptionOfEachCommandAndItsValues) {
  std::set<std::string> commands;
  std::set<std::string> everyOption;
  for (const ctl::CommandEntry& command : ctl::CommandTable()) {
    // Noted before the skip below, as the completion must offer commands without rows too.
    commands.insert(std::string(command.word));
    if (command.rows.empty()) continue;
    std::set<std::string> taken;
    for (const ctl::OptionEntry& option : ctl::OptionTable()) {
      if (!ctl::Takes(command, option)) continue;
      taken.insert(std::string(option.name));
      if (option.offers.empty()) continue;
      std::set<std::string> values;
      std::istringstream offers{std::string(option.offers)};
      for (std::string word; offers >> word;) values.insert(word);
      // The empty last word is a value not yet begun, for which all the words of the table entry
      // are to be offered.
      EXPECT_EQ(Completed({"obrindelctl", std::string(command.word), std::string(option.name), ""}), values) << option.name;
    }
    everyOption.insert(taken.begin(), taken.end());
    EXPECT_EQ(Completed({"obrindelctl", std::string(command.word), "-"}), taken) << command.word;
  }
  // Adds the options no command takes, such as --version, which the loop over the commands can't
  // have met.
  for (const ctl::OptionEntry& option : ctl::OptionTable()) everyOption.insert(std::string(option.name));
  EXPECT_EQ(Completed({"obrindelctl", "-"}), everyOption) << "before the command";
  // With nothing typed the commands alone are offered; the options appear once a dash is there.
  EXPECT_EQ(Completed({"obrindelctl", ""}), commands);
}

// The manual page lists every option of the table in its group, named as the table names it and
// its value, and no other.
TEST(CtlTable, ThePageListsEveryOptionInItsGroup) {
  std::ifstream file(OBRINDELCTL_PAGE);
  ASSERT_TRUE(file) << OBRINDELCTL_PAGE;
  std::vector<std::string> page;
  // The page's source writes its hyphens as \-. They are turned into plain ones first, so that the
  // patterns below and the table's names fit.
  for (std::string line; std::getline(file, line);) page.push_back(std::regex_replace(line, std::regex(R"(\\-)"), "-"));
  std::map<std::string, std::string> listed;  // each option, as "group: term"
  std::string group;
  bool options = false;
  for (std::size_t i = 0; i < page.size(); ++i) {
    // Each section heading sets this anew: on at OPTIONS, off at the next one, so options
    // mentioned in other sections are not counted.
    if (page[i].starts_with(".SH")) options = page[i] == ".SH OPTIONS";
    if (!options) continue;
    // The group is the first word after ".SS ", which takes up four characters: ".SS Search
    // options" would give "Search". Where no space follows, the length comes out larger than the
    // line and substr stops at its end.
    if (page[i].starts_with(".SS ")) group = page[i].substr(4, page[i].find(' ', 4) - 4);
    std::smatch term;
    // Takes the name and the value's word from the line of a term, past a short form if there is
    // one: .BI --wait " TIME" gives --wait and TIME, and .BR -h ", " --help gives --help and an
    // empty word.
    static const std::regex kTerm(R"re(\.(?:B|BI|BR) (?:-[a-zA-Z] ", " )?(--[a-z-]+)(?: " ([^"]+)")?)re");
    // .TP makes the line after it the term of an entry, so an option named elsewhere in the text
    // is no listing. The bound matters where .TP is the last line of the page.
    if (page[i] == ".TP" && i + 1 < page.size() && std::regex_match(page[i + 1], term, kTerm)) {
      // A map would drop a second entry silently; emplace tells whether the name was new.
      EXPECT_TRUE(listed.emplace(term[1], group + ": " + term[2].str()).second) << term[1] << " is listed twice";
    }
  }
  std::map<std::string, std::string> expected;
  for (const ctl::OptionEntry& option : ctl::OptionTable()) {
    // Stays empty for a group the group table doesn't have, and the comparison at the end then
    // shows the option as differing from the page.
    std::string title;
    for (const ctl::PageGroupEntry& entry : ctl::PageGroupTable()) {
      if (entry.group == option.group) title = std::string(entry.title);
    }
    expected[std::string(option.name)] = title + ": " + std::string(option.valueWord);
  }
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace obrindel::testing::ctl_arguments
