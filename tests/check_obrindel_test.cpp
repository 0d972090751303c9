// check_obrindel, the monitoring plugin: its thresholds and the line it makes of a summary, in
// process; then the real plugin, running the real obrindelctl against the emulator's devices in
// the test's namespace, and running stand-ins for obrindelctl that end in every other way.
#include "monitoring/CheckRun.h"
#include "monitoring/PluginArguments.h"
#include "monitoring/Range.h"
#include "monitoring/Summary.h"
#include "monitoring/Verdict.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace obrindel::monitoring {
namespace {

using namespace std::chrono_literals;
using testing::EmulatorProcess;
using testing::ProgramRun;

// A plain number is the top of a range that starts at 0, so "10" alerts at -1 and at 11 but not at
// 0 or 10. Both ends belong to the range: "10:20" is quiet at 10 and 20, while "@10:20" alerts at
// those same two values. "~" stands for no lower end, so "~:10" is quiet at -1e9, and an empty
// start as in ":5" counts as 0.
TEST(PluginRange, AlertsOutsideTheRangeOrWithAtInsideIt) {
  const struct {
    const char* range;
    double value;
    bool alerts;
  } cases[] = {
      {"10", -1, true},     {"10", 0, false},     {"10", 10, false},    {"10", 11, true},
      {"10:", 9, true},     {"10:", 10, false},   {"10:", 1e9, false},  {"~:10", -1e9, false},
      {"~:10", 10, false},  {"~:10", 10.5, true}, {"10:20", 9, true},   {"10:20", 10, false},
      {"10:20", 20, false}, {"10:20", 21, true},  {"@10:20", 9, false}, {"@10:20", 10, true},
      {"@10:20", 20, true}, {"@10:20", 21, false}, {"@10", 0, true},    {"@10", 11, false},
      {"0", 0, false},      {"0", 1, true},       {":5", 5, false},     {":5", -1, true},
      {"-5:-1", -3, false}, {"-5:-1", 0, true},   {"1.5:2.5", 2, false}, {"1.5:2.5", 1, true},
      {"5:5", 5, false},    {"5:5", 4, true},
  };
  for (const auto& row : cases) {
    const std::optional<Range> range = ParseRange(row.range);
    // This must be an ASSERT, since the lines below dereference the optional; a row that does not
    // parse ends the test here.
    ASSERT_TRUE(range) << row.range;
    EXPECT_EQ(range->Alerts(row.value), row.alerts) << row.range << " on " << row.value;
    // The range keeps its text as it was typed, because the verdict's performance data repeats it:
    // "~:3" has to come out as "~:3", not as a pair of numbers.
    EXPECT_EQ(range->text, row.range);
  }
}

// "-1" is refused because it would mean 0 to -1, which runs backwards like "20:10"; "5:5" above is
// still a range, of one value. A range open at both ends ("~:", ":~" written as "~:~", "@~:") is
// refused as well, and "~" may stand only at the start. "1e3", "inf", "nan:" and "0x10" are forms
// that strtod would take, so the number syntax has to be narrower than that function's.
TEST(PluginRange, WhatIsNoRange) {
  for (const char* text : {"", "@", "~", ":", "~:", "@~:", "20:10", "-1", "x", "10:x", "x:10", "1e3", "+5", "inf", "nan:",
                           "5::6", "10 ", " 10", "1.2.3", "~:~", "10:~", "@@5", "0x10", "."}) {
    EXPECT_FALSE(ParseRange(text)) << '"' << text << '"';
  }
}

// A summary as obrindelctl writes it.
Summary SummaryOf(const std::string& json) {
  // Throws rather than returning an empty value, so that a mistyped row in a table stops its test
  // with the JSON in the message instead of being judged as something else.
  const std::optional<Summary> summary = ReadSummary(json);
  if (!summary) throw std::invalid_argument("no summary: " + json);
  return *summary;
}

// A null warning leaves no warning at all, while a null critical leaves the default that
// Thresholds is built with, which the expected lines show as 0. The critical text given here must
// be a valid range, as the result is dereferenced at once.
Thresholds ThresholdsOf(const char* warning, const char* critical) {
  Thresholds thresholds;
  if (warning != nullptr) thresholds.warning = ParseRange(warning);
  if (critical != nullptr) thresholds.critical = *ParseRange(critical);
  return thresholds;
}

// Both thresholds judge one number, the count of results other than "ok", shown as
// not_as_recorded. The critical range is decisive when both alert: with "0" and "5", 2 is a
// warning and 6 is critical. States that make the comparison incomplete or impossible come before
// the thresholds: 2 mismatches beside 8 stopped ports are UNKNOWN, although 2 would be critical by
// default.
TEST(PluginVerdict, SaysTheStateAndWhatDriftedInOneLine) {
  const struct {
    const char* name;
    // The "unanswered" key here counts devices, while the unanswered figure in the expected line
    // counts ports, taken from the results as "no-answer" plus "unreachable". So 4 and 1 give 5,
    // though the key says 1.
    const char* summary;
    const char* warning;
    const char* critical;
    State state;
    // Each figure reads value;warning;critical;minimum;maximum, with an empty place where there is
    // no threshold. An unrecorded device is one line of the record but no port, so with 9 lines
    // and 1 unrecorded the ports are 9 - 1 = 8. That 8 is the maximum for drifted and unanswered;
    // not_as_recorded keeps 9, and unrecorded has the number of devices.
    const char* line;
  } cases[] = {
      {"all as recorded",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 240}, "changed": 0, "unanswered": 0, "elapsedMs": 31, "exit": 0})",
       nullptr, nullptr, State::kOk,
       "OBRINDEL OK - 240 ports as recorded on 12 devices | drifted=0;;;0;240 unanswered=0;;;0;240 unrecorded=0;;;0;12 not_as_recorded=0;;0;0;240"},
      {"drifted and unanswered, by default critical",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 237, "mismatch": 2, "no-answer": 1}, "changed": 0, "unanswered": 1, "elapsedMs": 1234, "exit": 1})",
       nullptr, nullptr, State::kCritical,
       "OBRINDEL CRITICAL - 2 of 240 ports drifted, 1 port unanswered | drifted=2;;;0;240 unanswered=1;;;0;240 unrecorded=0;;;0;12 "
       "not_as_recorded=3;;0;0;240"},
      {"every result but ok is not as recorded",
       R"({"command": "check", "devices": 3, "lines": 9, "results": {"ok": 5, "mismatch": 1, "no-port": 1, "invalid": 1, "differs": 1}, "changed": 0, "unanswered": 0, "elapsedMs": 5, "exit": 1})",
       nullptr, nullptr, State::kCritical,
       "OBRINDEL CRITICAL - 4 of 9 ports drifted | drifted=4;;;0;9 unanswered=0;;;0;9 unrecorded=0;;;0;3 not_as_recorded=4;;0;0;9"},
      {"a warning below the critical",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 238, "mismatch": 2}, "changed": 0, "unanswered": 0, "elapsedMs": 40, "exit": 1})",
       "0", "5", State::kWarning,
       "OBRINDEL WARNING - 2 of 240 ports drifted | drifted=2;;;0;240 unanswered=0;;;0;240 unrecorded=0;;;0;12 not_as_recorded=2;0;5;0;240"},
      {"beyond the critical too",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 234, "mismatch": 6}, "changed": 0, "unanswered": 0, "elapsedMs": 40, "exit": 1})",
       "0", "5", State::kCritical,
       "OBRINDEL CRITICAL - 6 of 240 ports drifted | drifted=6;;;0;240 unanswered=0;;;0;240 unrecorded=0;;;0;12 not_as_recorded=6;0;5;0;240"},
      {"within both ranges",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 238, "mismatch": 2}, "changed": 0, "unanswered": 0, "elapsedMs": 40, "exit": 1})",
       "~:3", "10", State::kOk,
       "OBRINDEL OK - 2 of 240 ports drifted | drifted=2;;;0;240 unanswered=0;;;0;240 unrecorded=0;;;0;12 not_as_recorded=2;~:3;10;0;240"},
      {"inside an @ range",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 238, "mismatch": 2}, "changed": 0, "unanswered": 0, "elapsedMs": 40, "exit": 1})",
       "@1:3", "@4:", State::kWarning,
       "OBRINDEL WARNING - 2 of 240 ports drifted | drifted=2;;;0;240 unanswered=0;;;0;240 unrecorded=0;;;0;12 not_as_recorded=2;@1:3;@4:;0;240"},
      {"only unanswered, one of one",
       R"({"command": "check", "devices": 1, "lines": 1, "results": {"no-answer": 1}, "changed": 0, "unanswered": 1, "elapsedMs": 900, "exit": 1})",
       nullptr, nullptr, State::kCritical,
       "OBRINDEL CRITICAL - 0 of 1 port drifted, 1 port unanswered | drifted=0;;;0;1 unanswered=1;;;0;1 unrecorded=0;;;0;1 "
       "not_as_recorded=1;;0;0;1"},
      {"a name that does not resolve among devices that answer",
       R"({"command": "check", "devices": 2, "lines": 2, "results": {"ok": 1, "unreachable": 1}, "changed": 0, "unanswered": 0, "elapsedMs": 9, "exit": 1})",
       nullptr, nullptr, State::kCritical,
       "OBRINDEL CRITICAL - 0 of 2 ports drifted, 1 port unanswered | drifted=0;;;0;2 unanswered=1;;;0;2 unrecorded=0;;;0;2 "
       "not_as_recorded=1;;0;0;2"},
      {"a device of four ports that kept silent, and one that could not be asked",
       R"({"command": "check", "devices": 3, "lines": 9, "results": {"ok": 4, "no-answer": 4, "unreachable": 1}, "changed": 0, "unanswered": 1, "elapsedMs": 9, "exit": 1})",
       nullptr, "5", State::kOk,
       "OBRINDEL OK - 0 of 9 ports drifted, 5 ports unanswered | drifted=0;;;0;9 unanswered=5;;;0;9 unrecorded=0;;;0;3 "
       "not_as_recorded=5;;5;0;9"},
      {"a device silent when recorded answers now: a difference, but no port",
       R"({"command": "check", "devices": 3, "lines": 9, "results": {"ok": 8, "unrecorded": 1}, "changed": 0, "unanswered": 0, "elapsedMs": 6, "exit": 1})",
       nullptr, nullptr, State::kCritical,
       "OBRINDEL CRITICAL - 1 device unrecorded, 8 ports as recorded | drifted=0;;;0;8 unanswered=0;;;0;8 unrecorded=1;;;0;3 "
       "not_as_recorded=1;;0;0;9"},
      {"unrecorded beside drifted, within a warning",
       R"({"command": "check", "devices": 3, "lines": 9, "results": {"ok": 7, "mismatch": 1, "unrecorded": 1}, "changed": 0, "unanswered": 0, "elapsedMs": 6, "exit": 1})",
       "1", "5", State::kWarning,
       "OBRINDEL WARNING - 1 of 8 ports drifted, 1 device unrecorded | drifted=1;;;0;8 unanswered=0;;;0;8 unrecorded=1;;;0;3 "
       "not_as_recorded=2;1;5;0;9"},
      {"one port on one device",
       R"({"command": "check", "devices": 1, "lines": 1, "results": {"ok": 1}, "changed": 0, "unanswered": 0, "elapsedMs": 3, "exit": 0})",
       nullptr, nullptr, State::kOk,
       "OBRINDEL OK - 1 port as recorded on 1 device | drifted=0;;;0;1 unanswered=0;;;0;1 unrecorded=0;;;0;1 not_as_recorded=0;;0;0;1"},
      {"stopped at the deadline",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 230, "mismatch": 2, "stopped": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 9000, "exit": 1})",
       nullptr, nullptr, State::kUnknown, "OBRINDEL UNKNOWN - timed out after 10 s: 8 of 240 ports not compared"},
      {"lines not begun by the deadline",
       R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 200}, "changed": 0, "unanswered": 0, "elapsedMs": 9000, "exit": 1})",
       nullptr, nullptr, State::kUnknown, "OBRINDEL UNKNOWN - timed out after 10 s: 40 of 240 ports not compared"},
      {"no network",
       R"({"command": "check", "devices": 3, "lines": 12, "results": {"unreachable": 12}, "changed": 0, "unanswered": 3, "elapsedMs": 2, "exit": 1})",
       nullptr, nullptr, State::kUnknown,
       "OBRINDEL UNKNOWN - no device could be sent a query: 3 devices unreachable (is there a network, a route to them, a name "
       "server?)"},
      {"nothing to compare",
       R"({"command": "check", "devices": 0, "lines": 0, "results": {}, "changed": 0, "unanswered": 0, "elapsedMs": 0, "exit": 0})",
       nullptr, nullptr, State::kUnknown, "OBRINDEL UNKNOWN - the record names no port to compare"},
  };
  for (const auto& row : cases) {
    // The 10 s is the run's whole time, and it appears in the text of the rows that ran out of
    // time. Lines missing from the results count as not compared in the same way as "stopped"
    // ones: 240 lines with 200 results leave 40.
    const Verdict verdict = Judge(SummaryOf(row.summary), ThresholdsOf(row.warning, row.critical), 10s);
    EXPECT_EQ(verdict.state, row.state) << row.name;
    EXPECT_EQ(verdict.line, row.line) << row.name;
  }
}

// A plugin's line is cut at the first "|", after which a monitor reads performance data, so a bar
// in foreign text becomes a broken bar. Control characters are written out as code points, which
// keeps a newline from starting a second line and an escape from reaching a terminal.
TEST(PluginVerdict, TextFromOutsideStaysOneLineBeforeThePerformanceData) {
  EXPECT_EQ(Unknown("a\nb|c\x1b[2Jd").line, "OBRINDEL UNKNOWN - a\\u{000a}b\u00a6c\\u{001b}[2Jd");
  // The text is cut to 512 bytes before "..." is added, so 600 letters leave 512 and the character
  // at the end is dropped with the rest.
  const Verdict long_ = Unknown(std::string(600, 'x') + "\u4e1a");
  EXPECT_EQ(long_.line, "OBRINDEL UNKNOWN - " + std::string(512, 'x') + "...");
  // A cut within a character keeps the whole character out.
  const Verdict cut = Unknown(std::string(511, 'x') + "\u4e1a");
  // The last character takes three bytes in UTF-8, so it would fill bytes 512 to 514. Cutting at
  // 512 would leave one byte of it, which is not valid UTF-8; the text ends after 511 instead.
  EXPECT_EQ(cut.line, "OBRINDEL UNKNOWN - " + std::string(511, 'x') + "...");
}

TEST(PluginSummary, WhatIsNoSummary) {
  // The cases below are mostly this text with one thing changed. It is asserted to be readable
  // first, since otherwise they could be refused for a reason they all share and the test would
  // prove nothing.
  const std::string good =
      R"({"command": "check", "devices": 2, "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})";
  ASSERT_TRUE(ReadSummary(good));
  // Besides missing keys and wrong types, the counts have to agree with each other: 8 ok and 1
  // mismatch exceed 8 lines, and 3 unanswered exceed 2 devices. Results that add up to less than
  // the lines are accepted, as the verdict for a run cut short needs them. The two rows with huge
  // numbers guard the arithmetic: adding the results would overflow a signed 64-bit sum, and
  // 18446744073709551615 does not fit in one.
  const char* cases[] = {
      "",
      "{",
      "[]",
      R"({"devices": 2, "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": 1, "devices": 2, "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2, "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1})",
      R"({"command": "check", "devices": -2, "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2.5, "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": "2", "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2, "lines": 8, "results": [8], "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2, "lines": 8, "results": {"ok": "8"}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2, "lines": 8, "results": {"ok": 8, "mismatch": 1}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2, "lines": 9223372036854775807, "results": {"ok": 9223372036854775807, "mismatch": 9223372036854775807}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2, "lines": 18446744073709551615, "results": {}, "changed": 0, "unanswered": 0, "elapsedMs": 1, "exit": 0})",
      R"({"command": "check", "devices": 2, "lines": 8, "results": {"ok": 8}, "changed": 0, "unanswered": 3, "elapsedMs": 1, "exit": 0})",
  };
  for (const char* text : cases) EXPECT_FALSE(ReadSummary(text)) << text;
  // Trailing spaces are legal in JSON, so the content is still good and the size alone can be the
  // reason for the refusal.
  EXPECT_FALSE(ReadSummary(good + std::string(kMaxSummaryBytes, ' '))) << "larger than a summary";
}

// A value may follow its option as the next argument, after "=", or, for a short option, directly
// as in "-w5". The last row matters because "-1:1" begins with a dash: after -w it has to be taken
// as the value, not as another option. Rows without -c or -t show the defaults, critical "0" and
// 10 seconds.
TEST(PluginArguments, TakeValuesAsPluginsDo) {
  const struct {
    std::vector<std::string> args;
    const char* warning;  // nullptr: none
    const char* critical;
    std::chrono::seconds timeout;
  } cases[] = {
      {{"--from", "plant.csv"}, nullptr, "0", 10s},
      {{"--from=plant.csv", "-w", "0", "-c", "5", "-t", "30"}, "0", "5", 30s},
      {{"-w5", "-c10:", "-t1", "--from", "plant.csv"}, "5", "10:", 1s},
      {{"--warning=~:3", "--critical", "@1:2", "--timeout=3600", "--from", "plant.csv"}, "~:3", "@1:2", 3600s},
      {{"--from", "plant.csv", "-w", "-1:1"}, "-1:1", "0", 10s},
  };
  for (const auto& row : cases) {
    const PluginOptions options = ParsePluginArguments(row.args);
    EXPECT_EQ(options.record, "plant.csv");
    if (row.warning != nullptr) {
      // Asserted before the text is read, because the warning is an optional that stays empty
      // unless -w is given.
      ASSERT_TRUE(options.thresholds.warning);
      EXPECT_EQ(options.thresholds.warning->text, row.warning);
    } else {
      EXPECT_FALSE(options.thresholds.warning);
    }
    EXPECT_EQ(options.thresholds.critical.text, row.critical);
    EXPECT_EQ(options.timeout, row.timeout);
  }
}

// obrindelctl is given a little less than the run's time, and what the plugin hands on.
TEST(PluginArguments, ObrindelctlGetsTheRecordADeadlineAndWhatIsHandedOn) {
  const struct {
    std::chrono::seconds timeout;
    // The rows fit a margin of a tenth of the time, held between 250 ms and 1 s: 1 s loses 250 ms
    // rather than 100, 5 s loses 500, and 60 s loses 1000 rather than 6000. The margin leaves the
    // plugin time to read the summary and print its line before its own time is up.
    std::chrono::milliseconds deadline;
  } deadlines[] = {{1s, 750ms}, {2s, 1750ms}, {5s, 4500ms}, {10s, 9000ms}, {60s, 59000ms}, {3600s, 3599000ms}};
  for (const auto& row : deadlines) EXPECT_EQ(ObrindelctlDeadline(row.timeout), row.deadline) << row.timeout.count();

  // The record's name holds a space and has to stay a single argument. -t is not passed on as such
  // but turned into --deadline, 5 s giving 4500 ms, and "--reply-port=47200" comes out as two
  // arguments, behind those the plugin adds itself.
  const PluginOptions options = ParsePluginArguments({"--from", "a b.csv", "--retries", "1", "--reply-port=47200", "-t", "5"});
  EXPECT_EQ(CheckCommand(options, "/x/obrindelctl", "/tmp/s/summary.json"),
            (std::vector<std::string>{"/x/obrindelctl", "check", "--strict", "--from", "a b.csv", "--summary", "/tmp/s/summary.json",
                                      "--deadline", "4500ms", "--retries", "1", "--reply-port", "47200"}));
}

// The real plugin.

ProgramRun RunPlugin(std::vector<std::string> args) {
  // The program's own path goes first, as RunProgram takes the whole command. The list is taken by
  // value, so the caller's table row is not changed.
  args.insert(args.begin(), CHECK_OBRINDEL_PATH);
  return testing::RunProgram(std::move(args));
}

// Says `line` and nothing more, and ends with `status`.
void ExpectSays(const ProgramRun& run, int status, const std::string& line, const std::string& name = {}) {
  // The comparison is exact, so a second line or a missing newline fails as well.
  EXPECT_EQ(run.out, line + "\n") << name;
  EXPECT_EQ(run.err, "") << name;
  // The statuses are those a monitor reads: 0 for OK, 1 for WARNING, 2 for CRITICAL and 3 for
  // UNKNOWN.
  EXPECT_EQ(run.status, status) << name;
}

// Messages name the long option even when the short one was typed, so "-c" without a value is
// reported as --critical, and "-w" followed by "--warning" counts as the same option given twice.
// Bad usage ends with 3, so that a monitor does not take a mistyped command for drifted ports.
TEST(PluginCommandLine, InputThatCannotBeUsedIsUnknownInOneLine) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{}, "no record given: give --from FILE, a record that obrindelctl ports --csv wrote"},
      {{"-w", "0"}, "no record given: give --from FILE, a record that obrindelctl ports --csv wrote"},
      {{"--from", "a.csv", "-w", "5:3"},
       "--warning: \"5:3\" is not a range; give a number of ports such as 10 (alert above 10), 10: (below 10), ~:10 (above 10), "
       "10:20 (outside 10 to 20) or @10:20 (inside it)"},
      {{"--from", "a.csv", "--critical=x"},
       "--critical: \"x\" is not a range; give a number of ports such as 10 (alert above 10), 10: (below 10), ~:10 (above 10), "
       "10:20 (outside 10 to 20) or @10:20 (inside it)"},
      {{"--from", "a.csv", "-t", "0"}, "--timeout: \"0\" is not a whole number of seconds from 1 to 3600"},
      {{"--from", "a.csv", "-t", "1.5"}, "--timeout: \"1.5\" is not a whole number of seconds from 1 to 3600"},
      {{"--from", "a.csv", "--timeout=3601"}, "--timeout: \"3601\" is not a whole number of seconds from 1 to 3600"},
      {{"--from", "a.csv", "-c"}, "--critical needs a value"},
      {{"--from", "a.csv", "--from", "b.csv"}, "--from is given twice"},
      {{"--from", "a.csv", "-w", "1", "--warning", "2"}, "--warning is given twice"},
      {{"--from", "a.csv", "--found"}, "unknown option \"--found\""},
      {{"--from", "a.csv", "-x"}, "unknown option \"-x\""},
      {{"--from", "a.csv", "--help=yes"}, "--help takes no value"},
      {{"--from", "a.csv", "10.0.0.7"}, "unexpected \"10.0.0.7\"; the record is given with --from FILE"},
      {{"--from="}, "--from: give the record's file"},
  };
  for (const auto& row : cases) {
    // The arguments joined by spaces name the row when it fails; for the first row, which has
    // none, the name is empty.
    std::ostringstream name;
    for (const std::string& arg : row.args) name << arg << ' ';
    ExpectSays(RunPlugin(row.args), 3, std::string("OBRINDEL UNKNOWN - ") + row.line + "; see check_obrindel --help", name.str());
  }
}

TEST(PluginCommandLine, HelpAndVersionAreNoCheckResult) {
  const ProgramRun version = RunPlugin({"-V"});
  EXPECT_EQ(version.out, "check_obrindel " OBRINDEL_VERSION "\n");
  // Status 3 rather than the usual 0, since a monitor that ran the plugin with this option would
  // otherwise read the answer as OK.
  EXPECT_EQ(version.status, 3);
  for (const char* help : {"-h", "--help"}) {
    const ProgramRun run = RunPlugin({help});
    EXPECT_TRUE(run.out.starts_with("Usage: check_obrindel --from FILE")) << run.out;
    EXPECT_NE(run.out.find("-w, --warning RANGE"), std::string::npos);
    EXPECT_EQ(run.status, 3);
  }
}

// Stand-ins for obrindelctl, and the plugin run from places of its own.
class PluginRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = (std::filesystem::temp_directory_path() / "check_obrindel-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, which is why it gets the string's
    // own buffer. The folder is stored in scratch only after this succeeded, so TearDown never
    // removes a path that was not created here.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    scratch = folder;
  }
  void TearDown() override { std::filesystem::remove_all(scratch); }

  // A shell script in place of obrindelctl at `file`: it notes its arguments, one a line, in
  // `file`.args, finds where --summary names, and then runs `body`.
  std::filesystem::path StandIn(const std::filesystem::path& file, const std::string& body) {
    std::filesystem::create_directories(file.parent_path());
    // The arguments are noted before the loop, because shift uses them up. The loop leaves the
    // summary's path in $summary, which `body` may write to. "$0" is the path the script was run
    // by, so the notes land beside it and are overwritten by each run. The stream is a temporary,
    // closed at the end of this statement and so before the script can be run.
    std::ofstream(file) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                           "while [ $# -gt 0 ]; do [ \"$1\" = --summary ] && summary=$2; shift; done\n"
                        << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }

  // A copy of the plugin in `folder`, to be found beside it what lies there.
  std::filesystem::path PluginIn(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // copy_file throws if the target exists, so a folder can take one copy per test. The copy is
    // what makes the search beside the plugin testable, since what lies beside the built plugin is
    // not under the test's control.
    std::filesystem::copy_file(CHECK_OBRINDEL_PATH, folder / "check_obrindel");
    return folder / "check_obrindel";
  }

  std::filesystem::path scratch;
};

// PATH as given for the runs the scope holds.
class ScopedPath {
 public:
  // getenv returns null for a variable that is not set, and a string cannot be built from that,
  // hence the empty text. The old value has to be copied before setenv, which may invalidate the
  // pointer getenv gave. The change is made in this process and reaches the plugin through the
  // environment it inherits.
  explicit ScopedPath(const std::string& path) : before(std::getenv("PATH") ? std::getenv("PATH") : "") { setenv("PATH", path.c_str(), 1); }
  ~ScopedPath() { setenv("PATH", before.c_str(), 1); }
  // A copy would put the old PATH back when it was destroyed, while the first object's scope was
  // still running.
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string before;
};

// Belongs with the line below it: the 240 ports and 12 devices appear in both, so a change to one
// needs the same change to the other.
constexpr const char* kAllAsRecorded =
    R"({"command": "check", "devices": 12, "lines": 240, "results": {"ok": 240}, "changed": 0, "unanswered": 0, "elapsedMs": 31, "exit": 0})";
constexpr const char* kAllAsRecordedLine =
    "OBRINDEL OK - 240 ports as recorded on 12 devices | drifted=0;;;0;240 unanswered=0;;;0;240 unrecorded=0;;;0;12 not_as_recorded=0;;0;0;240";

// The JSON is put between single quotes in the script, so it must contain none itself. $summary is
// set by the loop that StandIn writes ahead of this body.
std::string WritesSummary(const std::string& summary, int status) {
  return "printf '%s\\n' '" + summary + "' > \"$summary\"\nexit " + std::to_string(status);
}

// Exit status 2 is read as unusable input, and the first line of the error stream that is not
// empty is repeated: "more" is dropped in the row with several lines. With other statuses the
// summary file decides, except for a stop: 143 is a normal exit by the 128 + 15 convention and is
// reported as a status, while "kill -9 $$" ends the script by a real signal and is reported as
// such.
TEST_F(PluginRuns, EveryEndOfObrindelctlIsAState) {
  const struct {
    const char* name;
    std::string body;
    int status;
    std::string line;
  } cases[] = {
      {"a summary", WritesSummary(kAllAsRecorded, 0), 0, kAllAsRecordedLine},
      {"unusable input", "echo 'obrindelctl: plant.csv:7: unknown mode \"fast\"; nothing sent' >&2; exit 2", 3,
       "OBRINDEL UNKNOWN - obrindelctl: plant.csv:7: unknown mode \"fast\"; nothing sent"},
      {"unusable input, said in several lines with what a terminal or a monitor would take apart",
       "printf '\\nobrindelctl: a|b \\033[2J\\nmore\\n' >&2; exit 2", 3, "OBRINDEL UNKNOWN - obrindelctl: a\u00a6b \\u{001b}[2J"},
      {"unusable input, saying nothing", "exit 2", 3, "OBRINDEL UNKNOWN - obrindelctl found its input unusable, and said nothing"},
      {"no summary", "exit 0", 3, "OBRINDEL UNKNOWN - obrindelctl wrote no summary that can be read (exit status 0)"},
      {"a summary cut short", "printf '{\"command\": \"check\", \"dev' > \"$summary\"; echo 'obrindelctl: gone' >&2; exit 1", 3,
       "OBRINDEL UNKNOWN - obrindelctl wrote no summary that can be read (exit status 1): obrindelctl: gone"},
      {"another command's summary",
       WritesSummary(R"({"command": "set", "devices": 1, "lines": 1, "results": {"ok": 1}, "changed": 1, "unanswered": 0, "elapsedMs": 1, "exit": 0})", 0),
       3, "OBRINDEL UNKNOWN - obrindelctl wrote no summary that can be read (exit status 0)"},
      {"a stop signal", "echo 'obrindelctl: stopped by SIGTERM' >&2; exit 143", 3,
       "OBRINDEL UNKNOWN - obrindelctl ended with exit status 143: obrindelctl: stopped by SIGTERM"},
      {"killed", "kill -9 $$", 3, "OBRINDEL UNKNOWN - obrindelctl was ended by signal 9"},
  };
  for (const auto& row : cases) {
    // The same file is rewritten for each row, so the notes read after the loop are those of the
    // last run, the killed one, whose summary folder had to be removed too.
    const std::filesystem::path standIn = StandIn(scratch / "obrindelctl", row.body);
    ExpectSays(RunPlugin({"--from", "plant.csv", "--obrindelctl", standIn.string()}), row.status, row.line, row.name);
  }
  // The folder the summary was written to is gone with the run.
  std::ifstream args(scratch / "obrindelctl.args");
  std::vector<std::string> given;
  for (std::string line; std::getline(args, line);) given.push_back(line);
  // The eight are check, --strict, --from, plant.csv, --summary, its path, --deadline and the
  // time. The count is asserted because the entries at 4 and 5 are read next.
  ASSERT_EQ(given.size(), 8u);
  EXPECT_EQ(given[4], "--summary");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(given[5]).parent_path())) << given[5];
}

TEST_F(PluginRuns, ObrindelctlIsFoundBesideThePluginElseOnPath) {
  // Beside it, before the one on PATH.
  const std::filesystem::path beside = PluginIn(scratch / "plugins");
  StandIn(scratch / "plugins" / "obrindelctl", WritesSummary(kAllAsRecorded, 0));
  StandIn(scratch / "bin" / "obrindelctl", "exit 2");
  {
    const ScopedPath path((scratch / "bin").string());
    ExpectSays(testing::RunProgram({beside.string(), "--from", "plant.csv"}), 0, kAllAsRecordedLine, "beside");
  }
  EXPECT_TRUE(std::filesystem::exists(scratch / "plugins" / "obrindelctl.args"));

  // On PATH, where none is beside it.
  const std::filesystem::path alone = PluginIn(scratch / "alone");
  StandIn(scratch / "bin" / "obrindelctl", WritesSummary(kAllAsRecorded, 0));
  {
    // The folder that does not exist comes first, so the search has to go on past an entry it
    // cannot use.
    const ScopedPath path("/nonexistent:" + (scratch / "bin").string());
    ExpectSays(testing::RunProgram({alone.string(), "--from", "plant.csv"}), 0, kAllAsRecordedLine, "on PATH");
  }
  // Nowhere.
  {
    const ScopedPath path("/nonexistent");
    ExpectSays(testing::RunProgram({alone.string(), "--from", "plant.csv"}), 3,
               "OBRINDEL UNKNOWN - obrindelctl not found beside check_obrindel or on PATH; give --obrindelctl PATH", "nowhere");
  }
  // Not where it is said to be.
  ExpectSays(RunPlugin({"--from", "plant.csv", "--obrindelctl", (scratch / "none").string()}), 3,
             "OBRINDEL UNKNOWN - cannot run " + (scratch / "none").string() + ": No such file or directory", "given");
}

// An obrindelctl that does not stop at its deadline is stopped at the run's end.
TEST_F(PluginRuns, AnObrindelctlThatDoesNotEndIsKilledAtTheTimeOut) {
  // exec puts sleep in the shell's place under the same process number, so the number noted is
  // that of the process that has to be stopped. Without it the shell could be killed while sleep
  // went on unnoticed.
  const std::filesystem::path standIn = StandIn(scratch / "obrindelctl", "echo $$ > \"$0.pid\"\nexec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = RunPlugin({"--from", "plant.csv", "-t", "1", "--obrindelctl", standIn.string()});
  const auto took = std::chrono::steady_clock::now() - start;
  ExpectSays(run, 3, "OBRINDEL UNKNOWN - timed out after 1 s; obrindelctl had not ended, and was stopped");
  // At least 1 s shows that the time given was really waited out, and less than 2 s that the
  // plugin did not wait for the 30 s sleep.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 2s);
  pid_t pid = 0;
  std::ifstream(scratch / "obrindelctl.pid") >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it is gone
  // altogether; one that was killed but not yet waited for would still be found.
  EXPECT_EQ(kill(pid, 0), -1) << "obrindelctl still runs";
  EXPECT_EQ(errno, ESRCH);
}

// The real plugin running the real obrindelctl against the emulator: three devices of four ports.
class CheckObrindel : public PluginRuns {
 protected:
  void SetUp() override {
    // This override replaces the base's SetUp, so it has to be called for the scratch folder to
    // exist. The range holds the addresses the emulated devices are asked at; the test without a
    // route uses 10.87 because that lies outside it.
    PluginRuns::SetUp();
    network.AddLocalRange("10.86.0.0/16");
  }

  // A record of the devices as they are now, as ports --csv writes it.
  std::string Record(const std::vector<std::string>& devices) {
    // An emulator must be running when this is called, as the record holds whatever the devices
    // answer at that moment. A device that answers gives one line per port, a silent one a single
    // line, which is how two answering devices and a silent one come to 4 + 4 + 1 = 9 lines. Each
    // call replaces plant.csv.
    std::vector<std::string> command = {OBRINDELCTL_PATH, "ports", "--csv"};
    command.insert(command.end(), devices.begin(), devices.end());
    const ProgramRun ports = testing::RunProgram(command);
    const std::string file = (scratch / "plant.csv").string();
    std::ofstream(file) << ports.out;
    return file;
  }

  void Set(const std::vector<std::string>& devices, const std::string& port, const std::string& mode) {
    std::vector<std::string> command = {OBRINDELCTL_PATH, "set", "--port", port, "--mode", mode, "--checksum", "on"};
    command.insert(command.end(), devices.begin(), devices.end());
    // An ASSERT in a helper leaves the helper alone: the test is marked as failed but runs on
    // after the call.
    ASSERT_EQ(testing::RunProgram(command).status, 0);
  }

  ProgramRun Check(std::vector<std::string> args) {
    // Names the built obrindelctl outright, so that the result does not depend on what lies beside
    // the plugin or on PATH.
    args.insert(args.end(), {"--obrindelctl", OBRINDELCTL_PATH});
    return RunPlugin(std::move(args));
  }

  testing::TestNetwork network;
  // The expected lines rest on these three having four ports each, 12 in all.
  const std::vector<std::string> devices = {"10.86.1.1", "10.86.1.2", "10.86.1.3"};
};

TEST_F(CheckObrindel, OkWhileEveryPortIsAsRecorded) {
  const EmulatorProcess emulator;
  const std::string record = Record(devices);
  ExpectSays(Check({"--from", record}), 0,
             "OBRINDEL OK - 12 ports as recorded on 3 devices | drifted=0;;;0;12 unanswered=0;;;0;12 unrecorded=0;;;0;3 "
             "not_as_recorded=0;;0;0;12");
}

TEST_F(CheckObrindel, WhatDriftedIsCriticalOrWarningAsTheThresholdsSay) {
  const EmulatorProcess emulator;
  const std::string record = Record(devices);
  // One port on each of two devices is changed after the record was made, and the third device is
  // left alone, hence 2 of 12.
  Set({"10.86.1.1", "10.86.1.3"}, "eth1", "2");
  ExpectSays(Check({"--from", record}), 2,
             "OBRINDEL CRITICAL - 2 of 12 ports drifted | drifted=2;;;0;12 unanswered=0;;;0;12 unrecorded=0;;;0;3 "
             "not_as_recorded=2;;0;0;12",
             "default");
  ExpectSays(Check({"--from", record, "-w", "0", "-c", "5"}), 1,
             "OBRINDEL WARNING - 2 of 12 ports drifted | drifted=2;;;0;12 unanswered=0;;;0;12 unrecorded=0;;;0;3 "
             "not_as_recorded=2;0;5;0;12",
             "warning");
  // The upper end belongs to the range, so 2 is still within "~:2" and no warning is given.
  ExpectSays(Check({"--from", record, "-w", "~:2", "-c", "~:5"}), 0,
             "OBRINDEL OK - 2 of 12 ports drifted | drifted=2;;;0;12 unanswered=0;;;0;12 unrecorded=0;;;0;3 "
             "not_as_recorded=2;~:2;~:5;0;12",
             "within");
}

TEST_F(CheckObrindel, ADeviceThatDoesNotAnswerIsCritical) {
  // An optional lets the test end the first emulator and start another with different options,
  // while the record made in between stays. std::in_place is what starts the first one; without it
  // the optional would be empty.
  std::optional<EmulatorProcess> emulator(std::in_place);
  const std::string record = Record(devices);
  emulator.reset();
  emulator.emplace(std::vector<std::string>{"--silent", "10.86.1.2"});
  ExpectSays(Check({"--from", record, "--retries", "1"}), 2,
             "OBRINDEL CRITICAL - 0 of 12 ports drifted, 4 ports unanswered | drifted=0;;;0;12 unanswered=4;;;0;12 "
             "unrecorded=0;;;0;3 not_as_recorded=4;;0;0;12");
  // --retries went to obrindelctl: two tries, no third.
  std::size_t tries = 0;
  for (const std::string& line : emulator->LogLines()) tries += line.find(" 10.86.1.2 ") != std::string::npos;
  EXPECT_EQ(tries, 2u);
}

// A record line of a device that did not answer when the record was made is compared all the
// same (check --strict): the record no longer says what the device shows.
TEST_F(CheckObrindel, ARecordOfADeviceThatDidNotAnswerIsNotAsRecorded) {
  // The order is the reverse of the test above: the device is silent while the record is made and
  // answers when it is checked.
  std::optional<EmulatorProcess> emulator(std::in_place, std::vector<std::string>{"--silent", "10.86.1.2"});
  const std::string record = Record(devices);
  emulator.reset();
  emulator.emplace();
  ExpectSays(Check({"--from", record}), 2,
             "OBRINDEL CRITICAL - 1 device unrecorded, 8 ports as recorded | drifted=0;;;0;8 unanswered=0;;;0;8 unrecorded=1;;;0;3 "
             "not_as_recorded=1;;0;0;9");
  // Still a difference that the thresholds count, though it is no port.
  ExpectSays(Check({"--from", record, "-w", "0", "-c", "5"}), 1,
             "OBRINDEL WARNING - 1 device unrecorded, 8 ports as recorded | drifted=0;;;0;8 unanswered=0;;;0;8 unrecorded=1;;;0;3 "
             "not_as_recorded=1;0;5;0;9");
}

// A device that cannot be asked at all (its name is not found) is as unanswered as a silent one,
// in the text and the performance data alike.
TEST_F(CheckObrindel, ADeviceThatCannotBeAskedIsUnanswered) {
  const EmulatorProcess emulator;
  // Names under .invalid are reserved never to resolve, so this row fails on any network. The two
  // other devices answer, which makes the result CRITICAL; were no device reachable, it would be
  // UNKNOWN.
  std::ofstream(scratch / "plan.csv") << "device,port,mode,checksum\n10.86.1.1,eth0,0,on\nnosuchhost.invalid,eth0,0,on\n"
                                         "10.86.1.2,eth0,0,on\n";
  ExpectSays(Check({"--from", (scratch / "plan.csv").string()}), 2,
             "OBRINDEL CRITICAL - 0 of 3 ports drifted, 1 port unanswered | drifted=0;;;0;3 unanswered=1;;;0;3 unrecorded=0;;;0;3 "
             "not_as_recorded=1;;0;0;3");
}

TEST_F(CheckObrindel, WhatCannotBeCheckedIsUnknown) {
  const EmulatorProcess emulator;
  // The heading counts as the first line of the file, so the bad mode is reported at 2.
  std::ofstream(scratch / "bad.csv") << "device,port,mode,checksum\n10.86.1.1,eth0,fast,on\n";
  ExpectSays(Check({"--from", (scratch / "bad.csv").string()}), 3,
             "OBRINDEL UNKNOWN - obrindelctl: " + (scratch / "bad.csv").string() +
                 ":2: unknown mode \"fast\"; modes are 0 (业务接口, service), 1 (数据通道接口, data-channel), 2 (视频编码器连接接口, "
                 "video-encoder); nothing sent",
             "a bad line");
  ExpectSays(Check({"--from", (scratch / "none.csv").string()}), 3,
             "OBRINDEL UNKNOWN - obrindelctl: \"" + (scratch / "none.csv").string() +
                 "\" cannot be read: No such file or directory; nothing sent",
             "no file");
  // No route to the devices: nothing could be sent.
  std::ofstream(scratch / "elsewhere.csv") << "10.87.0.1,eth0,1,on\n10.87.0.2,eth0,1,on\n";
  ExpectSays(Check({"--from", (scratch / "elsewhere.csv").string()}), 3,
             "OBRINDEL UNKNOWN - no device could be sent a query: 2 devices unreachable (is there a network, a route to them, a name "
             "server?)",
             "no network");
}

// A device slower than the run's time: obrindelctl stops at its deadline and says what it could
// not compare.
TEST_F(CheckObrindel, ADeviceSlowerThanTheRunsTimeIsATimeOut) {
  std::optional<EmulatorProcess> emulator(std::in_place);
  const std::string record = Record(devices);
  emulator.reset();
  // The device answers after 3000 ms, but a run of 1 s gives obrindelctl a deadline of 750 ms. The
  // other two devices are compared by then, which leaves 4 of the 12 ports.
  emulator.emplace(std::vector<std::string>{"--slow", "10.86.1.3=3000"});
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = Check({"--from", record, "-t", "1"});
  const auto took = std::chrono::steady_clock::now() - start;
  ExpectSays(run, 3, "OBRINDEL UNKNOWN - timed out after 1 s: 4 of 12 ports not compared");
  // Ending before the full second shows that obrindelctl stopped by itself; had the plugin needed
  // to stop it, the run would have lasted at least 1 s and the line would say so.
  EXPECT_LT(took, 1s) << "obrindelctl did not end at its own deadline";
}

// More devices than obrindelctl asks at once, all slower than the run's time: the ports of those
// never asked count as not compared too, against the whole record.
TEST_F(CheckObrindel, PortsNeverAskedByTheTimeOutAreNotComparedEither) {
  std::vector<std::string> many;
  // 80 devices of four ports make the 320 in the expected line.
  for (int i = 1; i <= 80; ++i) many.push_back("10.86.2." + std::to_string(i));
  std::optional<EmulatorProcess> emulator(std::in_place);
  const std::string record = Record(many);
  emulator.reset();
  // --delay holds back the answers of all the devices, unlike --slow above, which names one. With
  // none answering in time, the whole record has to be counted as not compared.
  emulator.emplace(std::vector<std::string>{"--delay", "3000"});
  ExpectSays(Check({"--from", record, "-t", "1"}), 3, "OBRINDEL UNKNOWN - timed out after 1 s: 320 of 320 ports not compared");
}

}  // namespace
}  // namespace obrindel::monitoring
