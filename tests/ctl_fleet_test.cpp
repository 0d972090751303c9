// obrindelctl as cron jobs and configuration management run it: a second `set --if-needed` sends
// no configuration, `changed` says exactly what a run changed, `check --strict` asks what a record
// never held, `--summary` leaves counts a script reads, `--deadline` ends a run in time. The real
// program against the emulator's devices or devices the test plays, over real sockets in the
// test's namespace, with the exact bytes each device got.
#include "emulator/DeviceMessages.h"
#include "net/MessageWriter.h"
#include "net/Requests.h"
#include "tests/support/CtlRun.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/PlayedDevice.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>
#include <unistd.h>

namespace obrindel::testing::ctl_fleet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
using Reply = PlayedDevice::Reply;
using emulator::PortEntry;
using emulator::QueryAnswer;

const std::string kQuery = QueryRequest(0);

// The payloads each device got, in order, from the emulator's log from line `from` on.
std::map<std::string, std::vector<std::string>> Received(const EmulatorProcess& emulator, std::size_t from = 0) {
  return emulator.ReceivedByDevice(from);
}

// What a device the test plays got, in order.
std::vector<std::string> Received(const PlayedDevice& device) {
  std::vector<std::string> received;
  for (const FakeDevice::Request& request : device.Requests()) {
    received.push_back(OwnReplyPortAsZero(request.payload, request.sender.port()));
  }
  return received;
}

// Each JSON line of `out` by its "device" and "port".
std::map<std::string, Json> ByDevicePort(const std::string& out) {
  std::map<std::string, Json> results;
  for (const std::string& line : Lines(out)) {
    const Json result = Json::parse(line);
    results[result["device"].get<std::string>() + " " + result["port"].get<std::string>()] = result;
  }
  return results;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

long long Ms(Clock::duration duration) { return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count(); }

class CtlFleet : public ::testing::Test {
 protected:
  void SetUp() override { network.AddLocalRange("10.85.0.0/16"); }
  void TearDown() override {
    for (const auto& file : {scratch / "record", scratch / "summary.json", scratch / "summary.json.tmp"}) std::filesystem::remove(file);
    std::filesystem::remove(scratch);
  }

  TestNetwork network;
  const std::filesystem::path scratch = [] {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("obrindelctl-fleet-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
  }();
};

// The first run configures what differs; the second reads every port and sends no configuration.
// A line without --checksum reads its port once either way: that query serves both.
TEST_F(CtlFleet, ASecondSetIfNeededSendsNoConfiguration) {
  EmulatorProcess emulator;  // eth0 mode 0 with checksum on, eth1 mode 1 with checksum off
  const struct {
    const char* name;
    std::string device;
    std::vector<std::string> setting;
    std::string configuration;  // what the first run sends after its query
  } cases[] = {
      {"with --checksum", "10.85.1.1", {"--port", "eth1", "--mode", "2", "--checksum", "on"}, ConfigRequest("eth1", 2, true, 0)},
      {"without --checksum: the setting kept", "10.85.1.2", {"--port", "eth0", "--mode", "1"}, ConfigRequest("eth0", 1, true, 0)},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = {"set", row.device, "--if-needed", "--json"};
    args.insert(args.end(), row.setting.begin(), row.setting.end());
    const struct {
      std::vector<std::string> received;
      bool changed;
      std::string step;
      std::string message;
    } runs[] = {
        {{kQuery, row.configuration}, true, "configure", ""},
        {{kQuery}, false, "query", "already set"},
    };
    for (std::size_t i = 0; i < std::size(runs); ++i) {
      const std::string which = std::string(row.name) + ", run " + std::to_string(i + 1);
      const std::size_t logged = emulator.LogLines().size();
      const ProgramRun run = RunCtl(args);
      EXPECT_EQ(run.status, 0) << which << ": " << run.err;
      EXPECT_EQ(run.err, "") << which;
      const Json result = Json::parse(run.out);
      EXPECT_EQ(result["result"], "ok") << which;
      EXPECT_EQ(result["changed"], runs[i].changed) << which;
      EXPECT_EQ(result["step"], runs[i].step) << which;
      EXPECT_EQ(result["message"], runs[i].message) << which;
      EXPECT_EQ(Received(emulator, logged), (std::map<std::string, std::vector<std::string>>{{row.device, runs[i].received}})) << which;
    }
  }

  // Such results, their lines left alone among them, are what `set --from` reads back: each port
  // as it is, so a restore from them sends no configuration either.
  for (const std::string format : {"--csv", "--json"}) {
    const ProgramRun results = RunCtl({"set", "10.85.1.1", "10.85.1.2", "--port", "eth0", "--mode", "0", "--if-needed", format});
    ASSERT_EQ(results.status, 0) << results.err;
    const std::size_t logged = emulator.LogLines().size();
    const ProgramRun restore = RunCtl({"set", "--from", "-", "--if-needed", "--json"}, results.out);
    EXPECT_EQ(restore.status, 0) << format << ": " << restore.err;
    for (const auto& [line, result] : ByDevicePort(restore.out)) EXPECT_EQ(result["message"], "already set") << format << ": " << line;
    EXPECT_EQ(Received(emulator, logged),
              (std::map<std::string, std::vector<std::string>>{{"10.85.1.1", {kQuery}}, {"10.85.1.2", {kQuery}}}))
        << format;
  }

  // People read that nothing was sent.
  const ProgramRun people = RunCtl({"set", "10.85.1.1", "--port", "eth1", "--mode", "2", "--checksum", "on", "--if-needed"});
  EXPECT_TRUE(people.out.starts_with("10.85.1.1 eth1: ok, already set, mode 2 (视频编码器连接接口), checksum on; nothing sent [1 request, "))
      << people.out;

  // A dry run shows the query it would make first, and says what it is for; it sends nothing.
  const std::size_t logged = emulator.LogLines().size();
  const ProgramRun dry = RunCtl({"set", "10.85.1.3", "--port", "eth1", "--mode", "2", "--checksum", "on", "--if-needed", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  const std::vector<std::string> lines = Lines(dry.out);
  ASSERT_EQ(lines.size(), 2u) << dry.out;
  EXPECT_EQ(lines[0], R"(10.85.1.3 query: {"method": "GET", "port": <reply port>})");
  EXPECT_TRUE(lines[1].starts_with("10.85.1.3 configure: ")) << lines[1];
  EXPECT_NE(dry.err.find("--if-needed: each port would be read first (the query shown), and sent the configuration only where it "
                         "shows another setting"),
            std::string::npos)
      << dry.err;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(emulator.LogLines().size(), logged) << "a dry run sent something";
}

// `changed` is true exactly where a configuration was sent and the device took it, whatever the
// read-back showed then; in JSON and as the last CSV column.
TEST_F(CtlFleet, ChangedSaysWhetherTheDeviceTookAConfiguration) {
  const auto configured = [](const std::string& verdict) {
    return [verdict](int, const FakeDevice::Request& request) {
      return request.payload.find("\"GET\"") != std::string::npos ? Reply{} : Reply{0ms, verdict};
    };
  };
  // Shows eth1 in mode 1 with checksum off whatever it is sent.
  const std::string unchanged =
      WriteMessage(QueryAnswer(Json::array({PortEntry("eth0", 0, true), PortEntry("eth1", 1, false)})));
  PlayedDevice taken("10.85.2.1", [](int, const FakeDevice::Request&) { return Reply{}; });
  PlayedDevice refused("10.85.2.2", configured(WriteMessage(emulator::ConfigAnswer(403, "locked"))));
  PlayedDevice silent("10.85.2.3", [](int, const FakeDevice::Request&) { return Reply{0ms, std::nullopt, {}, true}; });
  PlayedDevice stubborn("10.85.2.4", [&](int, const FakeDevice::Request& request) {
    return request.payload.find("\"GET\"") != std::string::npos ? Reply{0ms, unchanged} : Reply{};
  });
  const struct {
    std::string device;
    std::string result;
    bool changed;
    const char* csvChanged;
  } cases[] = {
      {"10.85.2.1", "ok", true, "true"},
      {"10.85.2.2", "refused", false, "false"},
      {"10.85.2.3", "no-answer", false, "false"},
      {"10.85.2.4", "mismatch", true, "true"},  // taken, then read back otherwise
  };
  const std::vector<std::string> set = {"set", "10.85.2.1", "10.85.2.2", "10.85.2.3", "10.85.2.4", "--port", "eth1", "--mode", "2",
                                        "--checksum", "on", "--verify", "--timeout", "100", "--retries", "0"};
  std::vector<std::string> json = set;
  json.push_back("--json");
  const ProgramRun run = RunCtl(json);
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<std::string, Json> results = ByDevicePort(run.out);
  std::vector<std::string> csv = set;
  csv.push_back("--csv");
  const ProgramRun csvRun = RunCtl(csv);
  const std::vector<std::string> rows = Lines(csvRun.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows[0].ends_with(",readMode,readChecksum,code,changed")) << rows[0];
  for (const auto& row : cases) {
    const Json& result = results[row.device + " eth1"];
    EXPECT_EQ(result["result"], row.result) << row.device << ": " << result;
    EXPECT_EQ(result["changed"], row.changed) << row.device << ": " << result;
    const auto line = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.starts_with(row.device + ","); });
    ASSERT_NE(line, rows.end()) << row.device << "\n" << csvRun.out;
    EXPECT_TRUE(line->find("," + row.result + ",") != std::string::npos && line->ends_with(std::string(",") + row.csvChanged))
        << row.device << ": " << *line;
  }
}

// With --verify a port left alone is read back all the same: the result says whether it still
// shows the setting. Nothing is configured either way.
TEST_F(CtlFleet, AVerifiedPortLeftAloneIsReadBack) {
  const std::string asked = WriteMessage(QueryAnswer(Json::array({PortEntry("eth0", 0, true), PortEntry("eth1", 2, true)})));
  const std::string other = WriteMessage(QueryAnswer(Json::array({PortEntry("eth0", 0, true), PortEntry("eth1", 1, true)})));
  PlayedDevice still("10.85.3.1", [&](int, const FakeDevice::Request&) { return Reply{0ms, asked}; });
  PlayedDevice changedMeanwhile("10.85.3.2", [&](int index, const FakeDevice::Request&) { return Reply{0ms, index == 0 ? asked : other}; });
  const ProgramRun run = RunCtl({"set", "10.85.3.1", "10.85.3.2", "--port", "eth1", "--mode", "2", "--checksum", "on", "--if-needed",
                                 "--verify", "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<std::string, Json> results = ByDevicePort(run.out);
  const struct {
    const PlayedDevice& device;
    std::string address;
    std::string result;
    std::string message;
    int readMode;
  } cases[] = {
      {still, "10.85.3.1", "ok", "already set", 2},
      {changedMeanwhile, "10.85.3.2", "mismatch",
       "the port showed mode 2, checksum on and was sent nothing; the device shows mode 1, checksum on", 1},
  };
  for (const auto& row : cases) {
    const Json& result = results[row.address + " eth1"];
    EXPECT_EQ(result["result"], row.result) << row.address << ": " << result;
    EXPECT_EQ(result["message"], row.message) << row.address;
    EXPECT_EQ(result["step"], "verify") << row.address;
    EXPECT_EQ(result["readMode"], row.readMode) << row.address;
    EXPECT_EQ(result["changed"], false) << row.address;
    EXPECT_EQ(Received(row.device), (std::vector<std::string>{kQuery, kQuery})) << row.address << ": read, then read back";
  }
}

// A device that did not answer when the record was made has no ports in it: without --strict it
// is left out, and standard error says so; with --strict it is asked, and is a difference until
// the record is made again.
TEST_F(CtlFleet, AStrictCheckAsksWhatTheRecordNeverHeld) {
  const std::filesystem::path record = scratch / "record";
  for (const std::string format : {"--csv", "--json"}) {
    SCOPED_TRACE(format);
    {
      EmulatorProcess silentThen({"--silent", "10.85.4.2"});
      const ProgramRun recorded = RunCtl({"ports", "10.85.4.1", "10.85.4.2", "--timeout", "100", "--retries", "0", format});
      ASSERT_EQ(recorded.status, 1);
      std::ofstream(record) << recorded.out;

      // Still silent: asked, and no answer.
      const ProgramRun still = RunCtl({"check", "--from", record.string(), "--strict", "--timeout", "100", "--retries", "0"});
      EXPECT_EQ(still.status, 1);
      EXPECT_EQ(still.out, "10.85.4.2: no ports recorded; no answer: no answer to 1 try\n");
    }
    EmulatorProcess emulator;
    // The line of 10.85.4.2 in each form of the record.
    const std::string at = record.string() + (format == std::string("--csv") ? ":6" : ":2");

    const ProgramRun lenient = RunCtl({"check", "--from", record.string()});
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_EQ(lenient.out, "");
    EXPECT_EQ(lenient.err, "obrindelctl: left out 1 device of the record that failed when it was made (" + at +
                               ": 10.85.4.2, no-answer): its ports were never recorded, so nothing is compared for it; --strict asks it, a "
                               "difference until the record is made again\n");
    EXPECT_EQ(Received(emulator), (std::map<std::string, std::vector<std::string>>{{"10.85.4.1", {kQuery}}}));

    const std::size_t logged = emulator.LogLines().size();
    const ProgramRun strict = RunCtl({"check", "--from", record.string(), "--strict", "--json"});
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_EQ(strict.out, R"({"device": "10.85.4.2", "address": "10.85.4.2", "port": "", "mode": null, "checksum": null, )"
                          R"("result": "unrecorded", "message": "the device answers, but its ports were never recorded: )" +
                              at + R"( holds its result no-answer and no port; make the record again", "foundMode": null, "foundChecksum": null})"
                              "\n");
    EXPECT_EQ(strict.err, "obrindelctl: 1 of 5 ports is not as expected, on 1 of 2 devices\n");
    EXPECT_EQ(Received(emulator, logged),
              (std::map<std::string, std::vector<std::string>>{{"10.85.4.1", {kQuery}}, {"10.85.4.2", {kQuery}}}));

    // What a strict check writes puts nothing back: the line has no port to set.
    std::ofstream(record) << RunCtl({"check", "--from", record.string(), "--strict", format}).out;
    const std::size_t before = emulator.LogLines().size();
    const ProgramRun restore = RunCtl({"set", "--from", record.string()});
    EXPECT_EQ(restore.status, 2) << restore.err;
    EXPECT_NE(restore.err.find("the files list no devices"), std::string::npos) << restore.err;
    EXPECT_EQ(emulator.LogLines().size(), before);

    // The record made again: nothing left to differ.
    std::ofstream(record) << RunCtl({"ports", "10.85.4.1", "10.85.4.2", format}).out;
    const ProgramRun again = RunCtl({"check", "--from", record.string(), "--strict"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out + again.err, "");
  }
}

// The summary of a small run of each command, and of one that a deadline stopped: the exact
// object, on one line, in a file of its own; standard output holds the results alone.
TEST_F(CtlFleet, TheSummarySaysHowTheRunWent) {
  EmulatorProcess emulator({"--silent", "10.85.5.9", "--refuse", "10.85.5.3", "--slow", "10.85.5.8=3000"});
  const std::filesystem::path summary = scratch / "summary.json";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string object;  // with "elapsedMs": *
  } cases[] = {
      {"find", {"find", "--to", "10.85.5.1", "--to", "10.85.5.2", "--wait", "200ms", "--json"}, "", 0,
       R"({"command": "find", "devices": 2, "lines": 2, "results": {}, "changed": 0, "unanswered": 0, "elapsedMs": *, "exit": 0})"},
      // A name that does not resolve was sent nothing, so it counts as no device that left a request unanswered.
      {"ports", {"ports", "10.85.5.1", "10.85.5.9", "plc-nowhere", "--timeout", "100", "--retries", "0", "--json"}, "", 1,
       R"({"command": "ports", "devices": 3, "lines": 3, "results": {"ok": 1, "no-answer": 1, "unreachable": 1}, "changed": 0, "unanswered": 1, "elapsedMs": *, "exit": 1})"},
      // 10.85.5.4's eth0 shows that already: left alone.
      {"set", {"set", "--from", "-", "--if-needed", "--timeout", "100", "--retries", "0", "--json"}, "10.85.5.4,eth1,2,on\n10.85.5.4,eth0,0,on\n10.85.5.3,eth1,2,on\n10.85.5.9,eth1,2,on\n", 1,
       R"({"command": "set", "devices": 3, "lines": 4, "results": {"ok": 2, "refused": 1, "no-answer": 1}, "changed": 1, "unanswered": 1, "elapsedMs": *, "exit": 1})"},
      {"check", {"check", "--from", "-", "--timeout", "100", "--retries", "0", "--json"}, "10.85.5.5,eth0,0,on\n10.85.5.5,eth1,1,off\n10.85.5.6,eth1,2\n10.85.5.9,eth0,0\n", 1,
       R"({"command": "check", "devices": 3, "lines": 4, "results": {"ok": 2, "no-answer": 1, "mismatch": 1}, "changed": 0, "unanswered": 1, "elapsedMs": *, "exit": 1})"},
      {"check, all as expected", {"check", "--from", "-"}, "10.85.5.5,eth0,0,on\n", 0,
       R"({"command": "check", "devices": 1, "lines": 1, "results": {"ok": 1}, "changed": 0, "unanswered": 0, "elapsedMs": *, "exit": 0})"},
      // 10.85.5.1 was not begun: stopped too, and not unanswered, as it was sent nothing.
      {"ports, after the deadline", {"ports", "10.85.5.8", "10.85.5.1", "--parallel", "1", "--timeout", "5000", "--deadline", "300ms", "--json"}, "", 1,
       R"({"command": "ports", "devices": 2, "lines": 2, "results": {"stopped": 2}, "changed": 0, "unanswered": 1, "elapsedMs": *, "exit": 1})"},
      {"input that cannot be used", {"ports", "--from", "-"}, "10.85.5.01\n", 2,
       R"({"command": "ports", "devices": 0, "lines": 0, "results": {}, "changed": 0, "unanswered": 0, "elapsedMs": *, "exit": 2})"},
  };
  for (const auto& row : cases) {
    std::filesystem::remove(summary);
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--summary", summary.string()});
    const auto start = Clock::now();
    const ProgramRun run = RunCtl(args, row.input);
    const long long took = Ms(Clock::now() - start);
    EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
    const std::string written = ReadFile(summary);
    static const std::regex kElapsed(R"("elapsedMs": (\d+))");
    std::smatch elapsed;
    ASSERT_TRUE(std::regex_search(written, elapsed, kElapsed)) << row.name << ": " << written;
    EXPECT_LE(std::stoll(elapsed[1]), took) << row.name;
    EXPECT_EQ(std::regex_replace(written, kElapsed, "\"elapsedMs\": *"), row.object + "\n") << row.name;
    EXPECT_FALSE(std::filesystem::exists(summary.string() + ".tmp")) << row.name;
    for (const std::string& line : Lines(run.out)) {
      EXPECT_FALSE(Json::parse(line).contains("command")) << row.name << ": the summary reached standard output: " << line;
    }
  }
}

// A summary that cannot be written is refused before anything is sent; standard output is the
// results', never the summary's.
TEST_F(CtlFleet, ASummaryThatCannotBeWrittenSendsNothing) {
  EmulatorProcess emulator;
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {(scratch / "no-such-folder" / "summary.json").string(),
       "obrindelctl: --summary: \"" + (scratch / "no-such-folder" / "summary.json.tmp").string() +
           "\" cannot be written: No such file or directory; nothing sent\n"},
      {scratch.string(), "obrindelctl: --summary: \"" + scratch.string() + "\" is a folder, not a file; nothing sent\n"},
      {"-", "obrindelctl: ports: --summary cannot go to standard output, which the results take: give a file, for instance --summary "
            "run.json; see obrindelctl ports --help\n"},
  };
  for (const auto& row : cases) {
    const ProgramRun run = RunCtl({"ports", "10.85.6.1", "--summary", row.file});
    EXPECT_EQ(run.status, 2) << row.file;
    EXPECT_EQ(run.err, row.error);
    EXPECT_EQ(run.out, "");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(emulator.LogLines().empty()) << "something was sent";
}

// The deadline stops a run of slow devices as a stop signal would: nothing more is sent, what
// waited is "stopped", and the run ends soon after the deadline with exit status 1.
TEST_F(CtlFleet, TheDeadlineStopsTheWorkInTime) {
  EmulatorProcess emulator({"--delay", "2000"});
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::size_t sent;            // requests that went out before the deadline
    std::vector<std::string> out;  // the results, as they come
    std::string report;
  } cases[] = {
      {"set",
       {"set", "10.85.7.1", "10.85.7.2", "10.85.7.3", "--port", "eth1", "--mode", "2", "--checksum", "on", "--parallel", "2",
        "--timeout", "5000", "--deadline", "600ms", "--json"},
       2,
       {"stopped while the configuration waited for the device's verdict: the device may have taken it",
        "stopped while the configuration waited for the device's verdict: the device may have taken it",
        "stopped before the configuration was sent; nothing was changed"},
       "obrindelctl: the deadline of 0.6 s passed: stopped: 0 of 3 done; 2 requests were waiting for an answer, 2 of them "
       "configurations that a device may have taken\n"},
      {"ports, the deadline in minutes",
       {"ports", "10.85.7.4", "--timeout", "5000", "--deadline", "0.01m", "--json"},
       1,
       {"stopped before the device answered"},
       "obrindelctl: the deadline of 0.6 s passed: stopped: 0 of 1 done; 1 request was waiting for an answer\n"},
      {"find", {"find", "--to", "10.85.7.5", "--wait", "5s", "--deadline", "600ms"}, 1, {"10.85.7.5 on lo (10.85.7.5)"},
       "obrindelctl: the deadline of 0.6 s passed during the search: 1 answer listed\n"},
  };
  for (const auto& row : cases) {
    const std::size_t logged = emulator.LogLines().size();
    const auto start = Clock::now();
    const ProgramRun run = RunCtl(row.args);
    const auto took = Clock::now() - start;
    EXPECT_EQ(run.status, 1) << row.name << ": " << run.err;
    EXPECT_GE(took, 600ms) << row.name;
    EXPECT_LT(took, 1300ms) << row.name << ": the deadline did not end the run in time";
    EXPECT_EQ(run.err, row.report) << row.name;
    std::vector<std::string> out;
    for (const std::string& line : Lines(run.out)) {
      if (!line.starts_with("{")) {
        out.push_back(line);
        continue;
      }
      const Json result = Json::parse(line);
      EXPECT_EQ(result["result"], "stopped") << row.name << ": " << line;
      out.push_back(result["message"]);
    }
    EXPECT_EQ(out, row.out) << row.name << "\n" << run.out;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(emulator.LogLines().size() - logged, row.sent) << row.name << ": sent after the deadline";
  }
}

// Whatever stops the work, every line listed gets a result: those whose work had not begun are
// "stopped" as those under way are, in every output form, and the summary counts them all. What
// each line's result names, in the order written: its device, and its port where it has one.
TEST_F(CtlFleet, EveryLineNotDoneWhenTheWorkStopsIsSaidStopped) {
  EmulatorProcess emulator({"--delay", "2000"});
  const std::filesystem::path summary = scratch / "summary.json";
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("10.85.10." + std::to_string(i));
  // Three devices, the first on three lines, the third on two.
  const std::string lines = "10.85.10.1,eth0,1,on\n10.85.10.1,eth1,1,on\n10.85.10.2,eth0,1,on\n10.85.10.3,eth0,1,on\n"
                            "10.85.10.1,eth2,1,on\n10.85.10.3,eth1,1,on\n";
  const std::vector<std::string> byDevice = {"10.85.10.1 eth0", "10.85.10.1 eth1", "10.85.10.1 eth2",
                                             "10.85.10.2 eth0", "10.85.10.3 eth0", "10.85.10.3 eth1"};
  const std::vector<std::string> slowly = {"--timeout", "5000", "--retries", "0", "--summary", summary.string()};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int signal;  // sent 400 ms in; 0: the deadline stops it
    int status;
    bool ordered;  // the two under way come in the order their requests were forgotten
    std::vector<std::string> results;
    std::string object;  // with "elapsedMs": *
  } cases[] = {
      {"ports --csv at the deadline", {"ports", "--from", "-", "--parallel", "2", "--deadline", "600ms", "--csv"}, "", 0, 1, false, ten,
       R"({"command": "ports", "devices": 10, "lines": 10, "results": {"stopped": 10}, "changed": 0, "unanswered": 2, "elapsedMs": *, "exit": 1})"},
      {"ports --json after SIGTERM", {"ports", "--from", "-", "--parallel", "2", "--json"}, "", SIGTERM, 143, false, ten,
       R"({"command": "ports", "devices": 10, "lines": 10, "results": {"stopped": 10}, "changed": 0, "unanswered": 2, "elapsedMs": *, "exit": 143})"},
      {"set, for people, a device's later lines", {"set", "--from", "-", "--parallel", "1", "--deadline", "600ms"}, lines, 0, 1, true,
       byDevice,
       R"({"command": "set", "devices": 3, "lines": 6, "results": {"stopped": 6}, "changed": 0, "unanswered": 1, "elapsedMs": *, "exit": 1})"},
      {"check --json, every port of the record", {"check", "--from", "-", "--parallel", "1", "--json"}, lines, SIGTERM, 143, true, byDevice,
       R"({"command": "check", "devices": 3, "lines": 6, "results": {"stopped": 6}, "changed": 0, "unanswered": 1, "elapsedMs": *, "exit": 143})"},
  };
  for (const auto& row : cases) {
    std::filesystem::remove(summary);
    std::vector<std::string> command = {OBRINDELCTL_PATH};
    command.insert(command.end(), row.args.begin(), row.args.end());
    command.insert(command.end(), slowly.begin(), slowly.end());
    std::string input = row.input;
    if (input.empty()) {
      for (const std::string& device : ten) input += device + "\n";
    }
    RunningProgram ctl(command, input);
    if (row.signal != 0) {
      std::this_thread::sleep_for(400ms);
      ctl.Signal(row.signal);
    }
    const ProgramRun run = ctl.Finish(5s);
    EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
    std::vector<std::string> results;
    const bool csv = run.out.starts_with("device,");
    for (const std::string& line : Lines(run.out)) {
      if (csv && line.starts_with("device,")) continue;  // its header
      EXPECT_NE(line.find("stopped"), std::string::npos) << row.name << ": " << line;
      if (line.starts_with("{")) {
        const Json result = Json::parse(line);
        results.push_back(result["device"].get<std::string>() + (result.contains("port") ? " " + result["port"].get<std::string>() : ""));
      } else {
        results.push_back(line.substr(0, line.find(csv ? "," : ": ")));
      }
    }
    if (!row.ordered) std::sort(results.begin(), results.end());
    std::vector<std::string> expected = row.results;
    if (!row.ordered) std::sort(expected.begin(), expected.end());
    EXPECT_EQ(results, expected) << row.name << "\n" << run.out;
    static const std::regex kElapsed(R"("elapsedMs": \d+)");
    EXPECT_EQ(std::regex_replace(ReadFile(summary), kElapsed, "\"elapsedMs\": *"), row.object + "\n") << row.name;
  }
}

// A reader that has left takes none of the stopped lines: each is counted as not written, and
// in the summary as any other.
TEST_F(CtlFleet, AReaderThatLeftHasEveryStoppedLineCountedAsNotWritten) {
  EmulatorProcess emulator({"--delay", "2000"});
  const std::filesystem::path summary = scratch / "summary.json";
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "10.85.11." + std::to_string(i) + "\n";
  RunningProgram ctl({OBRINDELCTL_PATH, "ports", "--from", "-", "--parallel", "2", "--timeout", "5000", "--retries", "0", "--deadline",
                      "600ms", "--json", "--summary", summary.string()},
                     ten);
  ctl.CloseOutput();
  const ProgramRun run = ctl.Finish(5s);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err,
            "obrindelctl: the deadline of 0.6 s passed: stopped: 0 of 10 done; 2 requests were waiting for an answer; 10 lines of "
            "results not written: standard output cannot be written\n");
  const Json written = Json::parse(ReadFile(summary));
  EXPECT_EQ(written["lines"], 10) << written.dump();
  EXPECT_EQ(written["results"], Json::parse(R"({"stopped": 10})")) << written.dump();
}

}  // namespace
}  // namespace obrindel::testing::ctl_fleet
