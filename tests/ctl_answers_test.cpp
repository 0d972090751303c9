// Which answers obrindelctl takes: each only by the request that asked for it, however late it
// comes, and only from the device asked; an answer that cannot be read is a result of its own; a
// device is configured only at the address it answers from. The real program against devices the
// test plays, over real sockets in the test's namespace.
#include "emulator/DeviceMessages.h"
#include "net/Constants.h"
#include "net/MessageWriter.h"
#include "net/Requests.h"
#include "tests/support/CtlRun.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/PlayedDevice.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestNetwork.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
using Reply = PlayedDevice::Reply;

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> results;
  for (const std::string& line : Lines(out)) results.push_back(Json::parse(line));
  return results;
}

class CtlAnswers : public ::testing::Test {
 protected:
  void SetUp() override { network.AddLocalRange("10.82.0.0/16"); }
  TestNetwork network;
};

// Nine requests to one device, the answer to the first coming late while the ninth waits, with
// eight reply ports: once the ninth request named the port of the first, and took that late
// answer. The late answer contradicts what the ninth asks about; every result must be the
// device's own answer to it.
TEST_F(CtlAnswers, ALateAnswerIsNeverTakenForALaterRequestToTheSameDevice) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string lines;  // --from -
    int ninth;          // which request to the device is the ninth, counted from 0 (retries count)
    std::set<std::string> failed;  // "device port" of the lines that fail
  } cases[] = {
      // The first line's query (its checksum setting is read), configuration and read-back, three
      // more of configuration and read-back: the query's first try is answered late (its retry at
      // once), and the last read-back, the ninth request, waits for that late answer.
      {"a late query answer", {"--verify", "--retries", "1"},
       "10.82.1.1,eth0,2\n10.82.1.1,eth2,2,on\n10.82.1.1,wlan0,2,on\n10.82.1.1,eth1,2,on\n", 9, {}},
      // Nine configurations of nine ports: the first one's verdict, a refusal, comes late; the
      // ninth waits for it.
      {"a late refusal", {"--checksum", "on", "--retries", "0"},
       "10.82.1.1,p1,1\n10.82.1.1,p2,1\n10.82.1.1,p3,1\n10.82.1.1,p4,2\n10.82.1.1,p5,2\n10.82.1.1,p6,2\n10.82.1.1,p7,0\n"
       "10.82.1.1,p8,0\n10.82.1.1,p9,0\n",
       8, {"10.82.1.1 p1"}},
  };
  for (const auto& row : cases) {
    const bool refusal = std::string(row.name) == "a late refusal";
    PlayedDevice device("10.82.1.1", [&](int index, const FakeDevice::Request&) {
      Reply reply;
      // This device has ports p1 to p9 too, and takes each setting.
      if (refusal) reply.payload = WriteMessage(emulator::ConfigAnswer(200, "ok"));
      if (index == 0) {
        reply.delay = 2000ms;  // after its try has timed out
        // A read-back taking it would see mode 1 on every port, which no line sets last.
        reply.payload = refusal ? WriteMessage(emulator::ConfigAnswer(503, "busy: refused"))
                                : WriteMessage(emulator::QueryAnswer({emulator::PortEntry("eth0", 1, true), emulator::PortEntry("eth1", 1, true),
                                                                      emulator::PortEntry("eth2", 1, true)}));
      }
      if (index == row.ninth) reply.delay = 700ms;  // it waits while the late answer comes
      return reply;
    });
    // A port of its own for each try, and each rests after it: room for them all, in a range of
    // each case's own, as the ports rest from one run to the next too.
    const std::string range = refusal ? "27220-27235" : "27200-27215";
    std::vector<std::string> args = {"set", "--from", "-", "--json", "--timeout", "1500ms", "--reply-port", range};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ProgramRun run = RunCtl(args, row.lines);
    std::set<std::string> failed;
    for (const Json& result : JsonLines(run.out)) {
      if (result["result"] != "ok") failed.insert(result["device"].get<std::string>() + " " + result["port"].get<std::string>());
      if (result["result"] == "ok" && !result["readMode"].is_null()) {
        EXPECT_EQ(result["readMode"], result["mode"]) << row.name << ": " << result;
      }
    }
    EXPECT_EQ(failed, row.failed) << row.name << "\n" << run.out << run.err;
    EXPECT_EQ(JsonLines(run.out).size(), refusal ? 9u : 4u) << row.name;
    EXPECT_NE(run.err.find("that it answers had ended (late)"), std::string::npos) << row.name << ": " << run.err;
    const std::vector<FakeDevice::Request> requests = device.Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(row.ninth) + 1) << row.name;
    EXPECT_NE(requests[static_cast<std::size_t>(row.ninth)].ReplyPort(), requests[0].ReplyPort()) << row.name;
  }
}

// A device that sends one answer twice, under a fixed range of reply ports: the copy reaches a
// port that rests, never one that serves the next request, whatever that request is. Each port
// rests 1.5 s here, not the minute it rests by default.
TEST_F(CtlAnswers, ARepeatedAnswerIsNeverTakenInAFixedRange) {
  const struct {
    const char* name;
    std::string range;
    std::string lines;  // --from -
    bool configurations;  // the lines give the checksum setting: a configuration each, no query
    int silentFrom;  // the device answers no request from this one on, counted from 0; -1: all
    std::map<std::string, std::string> results;  // port: result
  } cases[] = {
      // The ninth configuration is never answered; once, the first one's copy was taken for it.
      {"nine configurations", "20400",
       "10.82.4.1,eth0,2,on\n10.82.4.1,eth1,2,on\n10.82.4.1,eth2,2,on\n10.82.4.1,eth3,2,on\n10.82.4.1,eth4,2,on\n"
       "10.82.4.1,eth5,2,on\n10.82.4.1,eth6,2,on\n10.82.4.1,eth7,2,on\n10.82.4.1,eth8,2,on\n",
       true, 8,
       {{"eth0", "ok"}, {"eth1", "ok"}, {"eth2", "ok"}, {"eth3", "ok"}, {"eth4", "ok"}, {"eth5", "ok"}, {"eth6", "ok"},
        {"eth7", "ok"}, {"eth8", "no-answer"}}},
      // A query's answer twice, on the one port: once, the copy was the configuration's answer,
      // "invalid", for a device that took the setting.
      {"a query, then a configuration on its port", "20410-20410", "10.82.4.1,eth0,2\n10.82.4.1,eth1,1\n", false, -1,
       {{"eth0", "ok"}, {"eth1", "ok"}}},
  };
  for (const auto& row : cases) {
    PlayedDevice device("10.82.4.1", [&](int index, const FakeDevice::Request&) {
      Reply reply;
      reply.delay = 100ms;
      if (index == 0) reply.repeatAfter = 50ms;
      // This device has ports eth0 to eth8, and takes each setting.
      if (row.configurations) reply.payload = WriteMessage(emulator::ConfigAnswer(200, "ok"));
      reply.silent = row.silentFrom >= 0 && index >= row.silentFrom;
      return reply;
    });
    const ProgramRun run = RunCtl({"set", "--from", "-", "--json", "--timeout", "300ms", "--retries", "0", "--reply-port",
                                   row.range, "--reply-port-rest", "1500ms"},
                                  row.lines);
    std::map<std::string, std::string> results;
    for (const Json& result : JsonLines(run.out)) results[result["port"].get<std::string>()] = result["result"].get<std::string>();
    EXPECT_EQ(results, row.results) << row.name << "\n" << run.out << run.err;
    EXPECT_EQ(run.status, row.silentFrom >= 0 ? 1 : 0) << row.name;
    EXPECT_NE(run.err.find("that it answers had ended (late)"), std::string::npos) << row.name << ": " << run.err;
    EXPECT_NE(run.err.find("for a reply port: each port of the range rests 1500 ms after every try it served"), std::string::npos)
        << row.name << ": " << run.err;
  }
}

// Two runs on one range, the second right after the first: a copy of the first run's answer, on
// its way while the second run's request waits, is never that request's. The ports rest across
// runs as within one.
TEST_F(CtlAnswers, ACopyOfOneRunsAnswerIsNeverTheNextRunsAnswer) {
  PlayedDevice device("10.82.6.1", [](int index, const FakeDevice::Request&) {
    // Answers the first configuration at once and again after half a second; no other.
    return index == 0 ? Reply{.delay = 0ms, .repeatAfter = 500ms} : Reply{.silent = true};
  });
  const auto set = [](const char* port) {
    return RunCtl({"set", "10.82.6.1", "--port", port, "--mode", "2", "--checksum", "on", "--timeout", "1s", "--retries", "0",
                   "--reply-port", "27500", "--json"});
  };
  const ProgramRun first = set("eth0");
  const ProgramRun second = set("eth1");
  ASSERT_EQ(JsonLines(first.out).size(), 1u) << first.err;
  EXPECT_EQ(JsonLines(first.out)[0]["result"], "ok");
  ASSERT_EQ(JsonLines(second.out).size(), 1u) << second.err;
  EXPECT_EQ(JsonLines(second.out)[0]["result"], "no-answer") << second.out;
  EXPECT_EQ(second.status, 1);
  const std::vector<FakeDevice::Request> requests = device.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].ReplyPort(), requests[0].ReplyPort()) << "the second run took the port the first had just used";
}

// Each try goes out from a port of its own, so that each answer is known for its try: the last
// try that was answered decides, and what an earlier one got is said where it differs. A last try
// whose answer may yet come after an earlier one's late verdict is waited for a time-out more.
TEST_F(CtlAnswers, TheLastTryAnsweredDecides) {
  const Reply kRefused{350ms, WriteMessage(emulator::ConfigAnswer(500, "busy"))};
  const struct {
    const char* name;
    const char* timeout;
    Reply first, second;  // the answers to the first try, which come after the retry went, and to the retry
    const char* result;
    const char* message;  // part of it
    int status;
  } cases[] = {
      // As the device that once made "refused" of a setting it took: the retry's acceptance comes
      // as its time-out ends, after the first try's refusal.
      {"the first refused late, the retry accepted as its time-out ends", "300ms", kRefused, {300ms}, "ok",
       "try 1 was refused (code 500: busy)", 0},
      {"the first refused late, the retry accepted", "500ms", {700ms, WriteMessage(emulator::ConfigAnswer(500, "busy"))}, {350ms},
       "ok", "try 1 was refused (code 500: busy)", 0},
      {"the first accepted late, the retry unanswered", "500ms", {700ms}, {.silent = true}, "ok",
       "try 1 was accepted; try 2 got no answer", 0},
      {"the first accepted late, the retry refused", "500ms", {700ms}, kRefused, "refused", "busy; try 1 was accepted", 1},
      {"the first refused late, the retry unanswered", "500ms", {700ms, WriteMessage(emulator::ConfigAnswer(500, "busy"))},
       {.silent = true}, "no-answer", "no answer to the last of 2 tries; try 1 was refused (code 500: busy); the device may have taken",
       1},
  };
  for (const auto& row : cases) {
    PlayedDevice device("10.82.5.1", [&](int index, const FakeDevice::Request&) {
      return index == 0 ? row.first : index == 1 ? row.second : Reply{.silent = true};
    });
    const ProgramRun run = RunCtl({"set", "10.82.5.1", "--port", "eth0", "--mode", "2", "--checksum", "on", "--timeout", row.timeout,
                                   "--retries", "2", "--json"});
    const std::vector<Json> results = JsonLines(run.out);
    ASSERT_EQ(results.size(), 1u) << row.name << ": " << run.out << run.err;
    EXPECT_EQ(results[0]["result"], row.result) << row.name << ": " << results[0];
    EXPECT_NE(results[0]["message"].get<std::string>().find(row.message), std::string::npos) << row.name << ": " << results[0];
    EXPECT_EQ(results[0]["tries"], 2) << row.name << ": no third try once the first was answered";
    EXPECT_EQ(run.status, row.status) << row.name;
    const std::vector<FakeDevice::Request> requests = device.Requests();
    ASSERT_EQ(requests.size(), 2u) << row.name;
    EXPECT_NE(requests[0].ReplyPort(), requests[1].ReplyPort()) << row.name << ": the retry names the first try's port";
    EXPECT_EQ(requests[1].sender.port(), requests[1].ReplyPort()) << row.name;
  }
  // People read it too.
  PlayedDevice device("10.82.5.1", [&](int index, const FakeDevice::Request&) { return index == 0 ? kRefused : Reply{300ms}; });
  const ProgramRun run = RunCtl({"set", "10.82.5.1", "--port", "eth0", "--mode", "2", "--checksum", "on"});
  EXPECT_NE(run.out.find(", checksum on; try 1 was refused (code 500: busy) [1 request, 1 retry, "), std::string::npos) << run.out;
}

// Device X answers from device Y's address (Y is silent): nothing X sent is taken for Y, or for X;
// neither while X's request waits, nor once it has ended and Y's waits (one after the other here,
// so that Y's request would have the port X's had, were a port handed on at once).
TEST_F(CtlAnswers, ADeviceAnsweringFromAnothersAddressFillsNobodysResult) {
  const struct {
    const char* name;
    std::chrono::milliseconds delay;  // of X's answer
    std::vector<std::string> args;
    const char* reported;
  } cases[] = {
      {"while X's request waits", 0ms, {"--timeout", "200ms"}, "which takes an answer from 10.82.2.1 only"},
      {"after X's request has ended", 800ms, {"--timeout", "500ms", "--parallel", "1"}, "dropped: no request waits for an answer at port"},
      {"after X's request has ended, in a fixed range", 800ms, {"--timeout", "500ms", "--parallel", "1", "--reply-port", "27300-27301"},
       "dropped: no request waits for an answer at port 27300"},
  };
  for (const auto& row : cases) {
    PlayedDevice x("10.82.2.1", [&](int, const FakeDevice::Request&) { return Reply{row.delay, std::nullopt, "10.82.2.2", false}; });
    PlayedDevice y("10.82.2.2", [](int, const FakeDevice::Request&) { return Reply{0ms, std::nullopt, "", true}; });
    for (const char* command : {"ports", "set"}) {
      std::vector<std::string> args = {command, "10.82.2.1", "10.82.2.2", "--json", "--retries", "0"};
      args.insert(args.end(), row.args.begin(), row.args.end());
      if (std::string(command) == "set") args.insert(args.end(), {"--port", "eth1", "--mode", "2", "--checksum", "on"});
      // Each command a run of its own, as if a minute apart: the first's ports rest no more.
      const ScratchFolder runtime;
      const ScopedVariable afresh("XDG_RUNTIME_DIR", runtime.Path().string());
      const ProgramRun run = RunCtl(args);
      EXPECT_EQ(run.status, 1) << row.name << ", " << command << ": " << run.out;
      EXPECT_EQ(JsonLines(run.out).size(), 2u) << row.name << ", " << command << ": " << run.out;
      for (const Json& result : JsonLines(run.out)) {
        EXPECT_EQ(result["result"], "no-answer") << row.name << ", " << command << ": " << result;
        if (result.contains("ports")) {
          EXPECT_EQ(result["ports"].size(), 0u) << row.name << ", " << command << ": " << result;
        }
      }
      EXPECT_NE(run.err.find("from 10.82.2.2:7101: dropped: "), std::string::npos) << row.name << ", " << command << ": " << run.err;
      EXPECT_NE(run.err.find(row.reported), std::string::npos) << row.name << ", " << command << ": " << run.err;
    }
  }
}

// An answer that comes but cannot be read, or a refusal without a reason, is a result of its own,
// never "no answer", and a refused configuration is not sent again.
TEST_F(CtlAnswers, AnswersThatCannotBeReadAreTheirOwnResult) {
  const std::string twice = WriteMessage(emulator::QueryAnswer(
      {emulator::PortEntry("eth0", 0, true), emulator::PortEntry("eth1", 1, false), emulator::PortEntry("eth1", 2, true)}));
  const struct {
    const char* name;
    std::string payload;
    std::vector<std::string> command;
    std::string result;
    std::string message;  // part of it
  } cases[] = {
      {"not JSON", "OK eth0 1", {"ports"}, "invalid", "the device's answer cannot be read: "},
      {"method in lower case", R"({"method": "get", "netIfConfig": []})", {"ports"}, "invalid", R"("method" is "get", neither "GET" nor "POST")"},
      {"longer than 1024 bytes", WriteMessage(emulator::QueryAnswer({emulator::PortEntry(std::string(1100, 'e'), 0)})), {"ports"}, "invalid",
       "longer than 1024 bytes"},
      {"not UTF-8", "{\"method\": \"GET\", \"netIfConfig\": [], \"x\": \"\xc3\"}", {"ports"}, "invalid", "the device's answer cannot be read: "},
      {"empty", "", {"ports"}, "invalid", "the device's answer cannot be read: "},
      {"a refusal without a reason", R"({"method": "POST", "code": 500})",
       {"set", "--port", "eth0", "--mode", "1", "--checksum", "on"}, "refused", "the device gave no reason"},
      {"a port listed twice", twice, {"ports"}, "invalid", "lists port eth1 more than once"},
      {"a port listed twice, set", twice, {"set", "--port", "eth1", "--mode", "1"}, "invalid", "lists port eth1 more than once"},
      // Which copy of a member given twice the device meant is anyone's guess.
      {"a configuration's code given twice", R"({"method": "POST", "code": 500, "code": 200, "msg": "x"})",
       {"set", "--port", "eth0", "--mode", "1", "--checksum", "on"}, "invalid",
       R"(the device's answer cannot be read: not a message: "code" is given twice)"},
      {"a code given twice, once escaped", R"({"method": "POST", "code": 500, "co\u0064e": 200})",
       {"set", "--port", "eth0", "--mode", "1", "--checksum", "on"}, "invalid", R"(not a message: "code" is given twice)"},
      {"a member given twice in a port entry",
       R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 0, "ipMode": 0, "ip": "", "nwMask": "", "gateway": "", "mode": 2}]})",
       {"ports"}, "invalid", R"(the device's answer cannot be read: not a message: "mode" is given twice in ["netIfConfig"][0])"},
  };
  for (const auto& row : cases) {
    PlayedDevice device("10.82.3.1", [&](int, const FakeDevice::Request&) { return Reply{0ms, row.payload}; });
    std::vector<std::string> args = row.command;
    args.insert(args.begin() + 1, "10.82.3.1");
    args.insert(args.end(), {"--json", "--timeout", "200ms", "--retries", "2"});
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, 1) << row.name;
    const std::vector<Json> results = JsonLines(run.out);
    ASSERT_EQ(results.size(), 1u) << row.name << ": " << run.out;
    EXPECT_EQ(results[0]["result"], row.result) << row.name << ": " << results[0];
    EXPECT_NE(results[0]["message"].get<std::string>().find(row.message), std::string::npos) << row.name << ": " << results[0];
    EXPECT_EQ(results[0]["tries"], 1) << row.name << ": it was sent again";
    EXPECT_EQ(device.Requests().size(), 1u) << row.name;
  }
  // A port listed twice says nothing of the other ports: they are listed, and can be set.
  PlayedDevice device("10.82.3.2", [&](int, const FakeDevice::Request& request) {
    return Reply{0ms, request.payload.find("GET") != std::string::npos ? std::optional<std::string>(twice) : std::nullopt};
  });
  const std::vector<Json> listed = JsonLines(RunCtl({"ports", "10.82.3.2", "--json"}).out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["ports"].size(), 1u) << listed[0];
  EXPECT_EQ(listed[0]["ports"][0]["name"], "eth0");
  const std::vector<Json> set = JsonLines(RunCtl({"set", "10.82.3.2", "--port", "eth0", "--mode", "2", "--json"}).out);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]["result"], "ok") << set[0];
}

// The reader of the results goes away (`| head -1`): nothing more is sent, within a round trip.
TEST_F(CtlAnswers, AReaderThatGoesStopsTheSending) {
  EmulatorProcess emulator({"--delay", "200"});
  std::vector<std::string> command = {OBRINDELCTL_PATH, "set", "--port", "eth1", "--mode", "2", "--checksum", "on"};
  for (int i = 0; i < 2000; ++i) command.push_back("10.82." + std::to_string(10 + i / 250) + "." + std::to_string(i % 250 + 1));
  RunningProgram ctl(command);
  ASSERT_TRUE(ctl.WaitForLines(1, 5s));
  ctl.CloseOutput();
  const std::size_t sentBefore = emulator.LogLines().size();
  std::this_thread::sleep_for(800ms);  // four round trips
  const std::size_t sent = emulator.LogLines().size();
  // Those under way when the reader went (64 at most) may answer and make room for as many more
  // before the first result after them fails to be written.
  EXPECT_LE(sent - sentBefore, 64u) << "configurations went on going out for a reader that had gone";
  const ProgramRun run = ctl.Finish(10s);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("obrindelctl: stopped as standard output cannot be written: "), std::string::npos) << run.err;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(emulator.LogLines().size(), sent);
}

// A terminal paused with Ctrl-S takes nothing, from the progress line or from reports: a stop
// signal still stops the sending at once and ends the program within a second or so.
TEST_F(CtlAnswers, APausedTerminalHoldsUpNoStop) {
  EmulatorProcess emulator({"--delay", "20"});
  std::vector<std::string> command = {OBRINDELCTL_PATH, "ports", "--parallel", "8", "--json"};
  for (int i = 0; i < 3000; ++i) command.push_back("10.82." + std::to_string(20 + i / 250) + "." + std::to_string(i % 250 + 1));
  RunningProgram ctl(command, {}, RunningProgram::OnTerminal::kError);
  ctl.PauseTerminal();
  std::this_thread::sleep_for(1500ms);  // progress lines waiting on the paused terminal
  ctl.Signal(SIGTERM);
  const auto signalled = Clock::now();
  std::this_thread::sleep_for(100ms);
  const std::size_t sent = emulator.LogLines().size();
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer makes the program several times slower: the stopped lines it writes,
  // within their second, then standard error's second, come to more than two.
  constexpr auto kEnds = 4s;
#else
  constexpr auto kEnds = 2s;
#endif
  EXPECT_TRUE(ctl.EndsWithin(kEnds)) << "a paused terminal held the program";
  EXPECT_LT(Clock::now() - signalled, kEnds + 500ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(emulator.LogLines().size(), sent) << "requests went on going out after SIGTERM";
  EXPECT_EQ(ctl.Finish(5s).status, 143);
}

// A host that answers the search announcing another address than its own, or a name that resolves
// elsewhere, is listed by `find` with both, and never configured by --found.
TEST_F(CtlAnswers, FoundTakesADeviceOnlyAtTheAddressItAnswersFrom) {
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  network.AddLan("lan2", "10.72.0.1", "10.72.0.2");
  std::ofstream("/etc/hosts", std::ios::app) << "10.66.0.7 plc-elsewhere\n10.72.0.2 plc-two\n";
  EmulatorProcess misannouncing({"--announce", "10.66.0.3"}, "lan1");
  EmulatorProcess named({"--announce", "plc-two"}, "lan2");
  const ProgramRun found = RunCtl({"find", "--wait", "300ms"});
  EXPECT_NE(found.out.find("10.66.0.3 on v-lan1 (10.71.0.1), answered from 10.71.0.2\n"), std::string::npos) << found.out;
  const ProgramRun run = RunCtl({"set", "--found", "--wait", "500ms", "--port", "eth0", "--mode", "2", "--checksum", "on", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<Json> results = JsonLines(run.out);
  ASSERT_EQ(results.size(), 1u) << run.out;
  EXPECT_EQ(results[0]["device"], "plc-two");
  EXPECT_EQ(results[0]["address"], "10.72.0.2");
  EXPECT_EQ(results[0]["result"], "ok");
  EXPECT_NE(run.err.find("found: 10.71.0.2 answered announcing \"10.66.0.3\": not taken: a device is asked only at the address its answer "
                         "comes from"),
            std::string::npos)
      << run.err;
  std::size_t configurations = 0;
  for (const std::string& line : misannouncing.LogLines()) configurations += line.starts_with("7101 ");
  EXPECT_EQ(configurations, 0u) << "the host that announced another address was asked";
}

// A search of --found that brings no device to take says whether anybody answered, asks no one
// anything, and fails the run.
TEST_F(CtlAnswers, FoundThatTakesNoDeviceSaysWhetherAnyAnswered) {
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  const struct {
    const char* name;
    std::vector<std::string> announce;  // the emulator's announcement; none: no emulator
    std::string said;
  } cases[] = {
      {"nobody answers", {}, "obrindelctl: no device answered the search within 0.3 s\n"},
      {"one answers with another address", {"--announce", "10.66.0.3"},
       "obrindelctl: 1 answer to the search within 0.3 s, but no device that --found can take (see above)\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::optional<EmulatorProcess> emulator;
    if (!row.announce.empty()) emulator.emplace(row.announce, "lan1");
    const ProgramRun run = RunCtl({"set", "--found", "--wait", "300ms", "--port", "eth0", "--mode", "2", "--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    if (!emulator) continue;
    for (const std::string& line : emulator->LogLines()) {
      EXPECT_FALSE(line.starts_with("7101 ")) << "the host that announced another address was asked: " << line;
    }
  }
}

// One host announces a flood of distinct names: the search holds a bounded list, resolves a
// bounded number of names, and takes at most the one device the host is.
TEST_F(CtlAnswers, AFloodOfAnnouncedNamesStaysBounded) {
  // The host the test plays takes the search, and answers it with 100,000 names of 240 characters.
  asio::io_context io;
  asio::ip::udp::socket host(io, {asio::ip::udp::v4(), kDiscoveryPort});
  RunningProgram ctl({OBRINDELCTL_PATH, "ports", "--found", "--wait", "4s", "--json"});
  std::array<char, 1024> search{};
  asio::ip::udp::endpoint searcher;
  host.receive_from(asio::buffer(search), searcher);
  asio::ip::udp::socket answers(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const std::string label(60, 'n');
  const std::string base = label + "." + label + "." + label + ".";
  for (int i = 0; i < 100000; ++i) {
    const std::string answer = WriteMessage(emulator::DiscoveryAnswer(base + std::to_string(100000 + i) + ".example"));
    answers.send_to(asio::buffer(answer), searcher);
    if (i % 500 == 0) std::this_thread::sleep_for(10ms);
  }
  const ProgramRun run = ctl.Finish(30s);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers' own memory comes to more than the bound.
  EXPECT_LT(run.peakKiB, 64 * 1024) << "the search's lists grew with the flood";
#endif
  EXPECT_NE(run.err.find("devices announced host names in this search"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace obrindel::testing
