// obrindelctl as its users run it: the real program as a child process, against the emulator's
// devices at addresses of their own in the test's namespace, over real sockets. Each test checks
// the exit status, every result line, and the exact bytes each device got (the emulator's log).
#include "emulator/DeviceMessages.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/CtlRun.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <thread>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

// Below the system's ephemeral ports, of which any socket of the namespace may be given one.
constexpr std::uint16_t kReplyPort = 27000;
const std::string kReply = std::to_string(kReplyPort);

// Stands for the port a request names when that is the port it was sent from, its own (see
// Received()): the bytes are otherwise the same whichever port it was given.
constexpr std::uint16_t kOwn = 0;

// Each JSON line of `out` by its "device" (and "port", for `set`).
std::map<std::string, Json> ByDevice(const std::string& out) {
  std::map<std::string, Json> results;
  for (const std::string& line : Lines(out)) {
    Json result = Json::parse(line);
    std::string key = result.at("device");
    if (result.contains("port")) key += " " + result["port"].get<std::string>();
    EXPECT_FALSE(results.contains(key)) << "two results for " << key;
    results[key] = std::move(result);
  }
  return results;
}

// The payloads each device got, in order, from the emulator's log; a request that names the port
// it was sent from (as every request must) is written naming kOwn instead.
std::map<std::string, std::vector<std::string>> Received(const EmulatorProcess& emulator) { return emulator.ReceivedByDevice(); }

// The ports each device's requests named, in order.
std::map<std::string, std::vector<std::uint16_t>> PortsNamed(const EmulatorProcess& emulator) {
  std::map<std::string, std::vector<std::uint16_t>> ports;
  static const std::regex kLine(R"(\d+ [\d.]+:\d+ ([\d.]+) .*"port": (\d+)\})");
  for (const std::string& line : emulator.LogLines()) {
    std::smatch parts;
    if (std::regex_match(line, parts, kLine)) ports[parts[1]].push_back(static_cast<std::uint16_t>(std::stoi(parts[2])));
  }
  return ports;
}

const std::vector<std::string> kSetKeys = {"device",  "address", "port",      "mode",     "checksum",     "checksumFrom", "result",
                                           "step",    "message", "tries",     "elapsedMs", "readMode", "readChecksum", "code",
                                           "changed"};
const std::vector<std::string> kPortsKeys = {"device", "address", "result", "message", "tries", "elapsedMs", "ports"};

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class Ctl : public ::testing::Test {
 protected:
  void SetUp() override { network.AddLocalRange("10.80.0.0/16"); }
  TestNetwork network;
  const ScratchFolder scratch;  // for the test's files
};

TEST_F(Ctl, SetWritesEveryDeviceAndSaysWhatCameOfEach) {
  EmulatorProcess emulator({"--delay", "10", "--silent", "10.80.1.2", "--refuse", "10.80.1.3", "--refuse-msg",
                            "port locked", "--slow", "10.80.1.4=200"});
  const auto start = Clock::now();
  const ProgramRun run = RunCtl({"set", "10.80.1.1", "10.80.1.2", "10.80.1.3", "10.80.1.4", "--port", "eth0", "--mode", "2",
                              "--verify", "--timeout", "400", "--retries", "1", "--reply-port",
                              kReply + "-" + std::to_string(kReplyPort + 15), "--json"});
  const auto took = Clock::now() - start;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("obrindelctl: 2 of 4 devices failed"), std::string::npos) << run.err;

  // eth0's checksum is on on every emulated device: without --checksum it is read and kept.
  const std::string configure = ConfigRequest("eth0", 2, true, kOwn);
  const struct {
    std::string device;
    std::string result;
    std::string step;
    int tries;
    std::string message;  // part of it
    std::vector<std::string> received;
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"10.80.1.1", "ok", "verify", 3, "", {QueryRequest(kOwn), configure, QueryRequest(kOwn)}, 0ms},
      {"10.80.1.2", "no-answer", "query", 2, "no answer to 2 tries", {QueryRequest(kOwn), QueryRequest(kOwn)}, 800ms},
      {"10.80.1.3", "refused", "configure", 2, "port locked", {QueryRequest(kOwn), configure}, 0ms},
      {"10.80.1.4", "ok", "verify", 3, "", {QueryRequest(kOwn), configure, QueryRequest(kOwn)}, 600ms},
  };
  std::map<std::string, Json> results = ByDevice(run.out);
  const auto received = Received(emulator);
  EXPECT_EQ(results.size(), std::size(cases)) << run.out;
  for (const auto& row : cases) {
    const Json& result = results[row.device + " eth0"];
    ASSERT_FALSE(result.is_null()) << row.device << " has no result in\n" << run.out;
    EXPECT_EQ(Keys(result), kSetKeys) << row.device;
    EXPECT_EQ(result["address"], row.device);
    EXPECT_EQ(result["mode"], 2);
    EXPECT_EQ(result["result"], row.result) << row.device << ": " << result;
    EXPECT_EQ(result["step"], row.step) << row.device;
    EXPECT_EQ(result["tries"], row.tries) << row.device;
    EXPECT_NE(result["message"].get<std::string>().find(row.message), std::string::npos) << row.device << ": " << result;
    EXPECT_EQ(result["message"].get<std::string>().empty(), row.message.empty()) << row.device << ": " << result;
    EXPECT_GE(result["elapsedMs"].get<long>(), row.atLeast.count()) << row.device;
    EXPECT_LE(result["elapsedMs"].get<long>(), std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    EXPECT_EQ(received.count(row.device) ? received.at(row.device) : std::vector<std::string>(), row.received) << row.device;
  }
  // Each try named a port of the --reply-port range that no other try named, a try sent again
  // too: each answer is known for its try.
  std::set<std::uint16_t> named;
  for (const auto& [device, ports] : PortsNamed(emulator)) {
    for (const std::uint16_t port : ports) {
      EXPECT_TRUE(named.insert(port).second) << device << ": " << port << " named twice";
      EXPECT_TRUE(port >= kReplyPort && port < kReplyPort + 16) << device << ": " << port;
    }
  }
  EXPECT_EQ(results["10.80.1.1 eth0"]["checksum"], true);
  EXPECT_EQ(results["10.80.1.1 eth0"]["checksumFrom"], "device");
  EXPECT_EQ(results["10.80.1.1 eth0"]["readMode"], 2);
  EXPECT_EQ(results["10.80.1.1 eth0"]["readChecksum"], true);
  EXPECT_TRUE(results["10.80.1.3 eth0"]["readMode"].is_null());
  // The devices were asked side by side: the whole took about the slowest, not the sum.
  EXPECT_LT(took, 2000ms);
}

TEST_F(Ctl, PortsListsEachDevicesPortsInEveryForm) {
  EmulatorProcess emulator({"--silent", "10.80.1.2"});
  const std::vector<std::string> devices = {"ports", "10.80.1.1", "10.80.1.2", "--timeout", "100", "--retries", "0"};
  const struct {
    const char* format;
    std::vector<std::string> lines;  // in any order
  } cases[] = {
      {"--json",
       {R"({"device": "10.80.1.1", "address": "10.80.1.1", "result": "ok", "message": "", "tries": 1, "elapsedMs": *, "ports": [)"
        R"({"name": "eth0", "mode": 0, "modeName": "\u4e1a\u52a1\u63a5\u53e3", "checksum": true}, )"
        R"({"name": "eth1", "mode": 1, "modeName": "\u6570\u636e\u901a\u9053\u63a5\u53e3", "checksum": false}, )"
        R"({"name": "eth2", "mode": 2, "modeName": "\u89c6\u9891\u7f16\u7801\u5668\u8fde\u63a5\u63a5\u53e3", "checksum": null}, )"
        R"({"name": "wlan0", "mode": 0, "modeName": "\u4e1a\u52a1\u63a5\u53e3", "checksum": null}]})",
        R"({"device": "10.80.1.2", "address": "10.80.1.2", "result": "no-answer", "message": "no answer to 1 try", "tries": 1, "elapsedMs": *, "ports": []})"}},
      {"--csv",
       {"device,address,result,message,tries,elapsedMs,port,mode,modeName,checksum",
        "10.80.1.1,10.80.1.1,ok,,1,*,eth0,0,业务接口,on", "10.80.1.1,10.80.1.1,ok,,1,*,eth1,1,数据通道接口,off",
        "10.80.1.1,10.80.1.1,ok,,1,*,eth2,2,视频编码器连接接口,", "10.80.1.1,10.80.1.1,ok,,1,*,wlan0,0,业务接口,",
        "10.80.1.2,10.80.1.2,no-answer,no answer to 1 try,1,*,,,,"}},
      {"--help",  // stands for no option: the lines for people
       {"10.80.1.1: 4 ports [1 request, * ms]", "  eth0   mode 0 (业务接口), checksum on", "  eth1   mode 1 (数据通道接口), checksum off",
        "  eth2   mode 2 (视频编码器连接接口)", "  wlan0  mode 0 (业务接口)", "10.80.1.2: no answer (query): no answer to 1 try [1 request, * ms]"}},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = devices;
    if (std::string(row.format) != "--help") args.push_back(row.format);
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, 1) << row.format << run.err;
    std::multiset<std::string> lines;
    // Times vary: each is written as "*".
    for (const std::string& line : Lines(run.out)) {
      lines.insert(std::regex_replace(line, std::regex(R"((elapsedMs": |,ok,,1,|,1,|request, )\d+)"), "$1*"));
    }
    EXPECT_EQ(lines, std::multiset<std::string>(row.lines.begin(), row.lines.end())) << row.format << "\n" << run.out;
  }
  // The people's form keeps one device's lines together, whatever order the devices finish in.
  const std::vector<std::string> people = Lines(RunCtl(devices).out);
  const auto first = std::find(people.begin(), people.end(), "  eth0   mode 0 (业务接口), checksum on");
  ASSERT_NE(first, people.end());
  EXPECT_TRUE(first[-1].starts_with("10.80.1.1: 4 ports"));
}

TEST_F(Ctl, RetriesUntilAnsweredAndCountsEveryTry) {
  // Every device leaves its first request unanswered.
  EmulatorProcess emulator({"--ignore-first", "1"});
  const std::string query = QueryRequest(kOwn);
  const struct {
    std::vector<std::string> args;
    std::string device;
    int status;
    std::string result;
    int tries;
    std::vector<std::string> received;
  } cases[] = {
      {{"set", "10.80.2.1", "--port", "eth0", "--mode", "1", "--checksum", "off"}, "10.80.2.1", 0, "ok", 2,
       {ConfigRequest("eth0", 1, false, kOwn), ConfigRequest("eth0", 1, false, kOwn)}},
      {{"set", "10.80.2.2", "--port", "eth0", "--mode", "1", "--verify"}, "10.80.2.2", 0, "ok", 4,
       {query, query, ConfigRequest("eth0", 1, true, kOwn), QueryRequest(kOwn)}},
      {{"ports", "10.80.2.3"}, "10.80.2.3", 0, "ok", 2, {query, query}},
      {{"ports", "10.80.2.4", "--retries", "0"}, "10.80.2.4", 1, "no-answer", 1, {query}},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = row.args;
    for (const char* option : {"--timeout", "150", "--reply-port", kReply.c_str(), "--json"}) args.push_back(option);
    // Each case as if a minute after the last: the ports the last served rest no more.
    const ScratchFolder runtime;
    const ScopedVariable afresh("XDG_RUNTIME_DIR", runtime.Path().string());
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, row.status) << row.device << run.err;
    const Json result = Json::parse(run.out);
    EXPECT_EQ(result["result"], row.result) << row.device;
    EXPECT_EQ(result["tries"], row.tries) << row.device;
    EXPECT_EQ(Received(emulator)[row.device], row.received) << row.device;
  }
}

TEST_F(Ctl, ALateAnswerIsReportedAndNotTaken) {
  // 10.80.3.1 answers after the only try has timed out; 10.80.3.2's five lines keep the program
  // running until after that answer came. 10.80.3.3 does the same for two lines of its own: the
  // late verdict on eth1 (which it takes) comes while the line for "bogus" (which it refuses)
  // waits, and must not pass for that line's.
  EmulatorProcess emulator({"--slow", "10.80.3.1=700", "--slow", "10.80.3.2=200", "--slow", "10.80.3.3=500"});
  const ProgramRun run = RunCtl({"set", "--from", "-", "--mode", "2", "--checksum", "on", "--timeout", "400", "--retries", "0",
                              "--json"},
                             "10.80.3.1,eth0\n10.80.3.2,eth0\n10.80.3.2,eth1\n10.80.3.2,eth0\n10.80.3.2,eth1\n10.80.3.2,eth0\n"
                             "10.80.3.3,eth1\n10.80.3.3,bogus\n");
  EXPECT_EQ(run.status, 1);
  std::map<std::string, Json> results;
  for (const std::string& line : Lines(run.out)) {
    const Json result = Json::parse(line);
    if (result["device"] != "10.80.3.2") results[result["device"].get<std::string>() + " " + result["port"].get<std::string>()] = result;
  }
  EXPECT_EQ(results["10.80.3.1 eth0"]["result"], "no-answer");
  EXPECT_NE(results["10.80.3.1 eth0"]["message"].get<std::string>().find("may have taken the setting"), std::string::npos);
  EXPECT_EQ(results["10.80.3.3 eth1"]["result"], "no-answer");
  EXPECT_EQ(results["10.80.3.3 bogus"]["result"], "no-answer") << "another line's late verdict was taken for this one";
  // The late verdicts are reported, each device's as its own, naming it.
  EXPECT_TRUE(std::regex_search(
      run.err, std::regex("from 10\\.80\\.3\\.3:7101: dropped: it came [0-9]+ ms after the configuration to 10\\.80\\.3\\.3 that it "
                          "answers had ended \\(late\\)")))
      << run.err;
  EXPECT_NE(run.err.find("after the configuration to 10.80.3.1 that it answers had ended (late)"), std::string::npos) << run.err;
}

TEST_F(Ctl, SendsOneRequestAtATimeToEachDevice) {
  // Two names of the first device besides its address; the second device stands beside it. Every
  // port shows a checksum setting, eth2's on.
  ASSERT_EQ(std::system("echo '10.80.4.1 plc-a plc-b' >> /etc/hosts"), 0);
  const std::filesystem::path table = scratch / "table.json";
  std::ofstream(table) << Json::array({emulator::PortEntry("eth0", 0, true), emulator::PortEntry("eth1", 1, true),
                                       emulator::PortEntry("eth2", 2, true), emulator::PortEntry("eth3", 0, false)});
  EmulatorProcess emulator({"--delay", "150", "--table", table.string()});
  const std::string csv =
      "device,port,mode,checksum\n"
      "10.80.4.1,eth0,0,on\n"
      "plc-a,eth1,1,off\n"
      "10.80.4.2,eth0,2,on\n"
      "plc-b,eth2,1,\n"  // the checksum read first: two requests
      "10.80.4.1,eth3,2,on\n"
      "10.80.4.2,eth1,2,off\n";
  const auto start = Clock::now();
  const ProgramRun run = RunCtl({"set", "--from", "-", "--json", "--reply-port", kReply, "--timeout", "1000"}, csv);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(run.status, 0) << run.err << run.out;

  std::map<std::string, long> busy;  // each device's lines' time, added up
  for (const std::string& line : Lines(run.out)) {
    const Json result = Json::parse(line);
    EXPECT_EQ(result["result"], "ok") << result;
    busy[result["address"]] += result["elapsedMs"].get<long>();
  }
  // One at a time: a device's lines never overlap, so they add up to no more than the whole run,
  // and every request is sent once: none took another's place to be sent again.
  EXPECT_EQ(busy.size(), 2u);
  EXPECT_GE(busy["10.80.4.1"], 5 * 150);
  EXPECT_LE(busy["10.80.4.1"], took.count());
  const auto received = Received(emulator);
  const std::vector<std::string>& first = received.at("10.80.4.1");
  EXPECT_EQ(std::multiset<std::string>(first.begin(), first.end()),
            (std::multiset<std::string>{ConfigRequest("eth0", 0, true, kOwn), ConfigRequest("eth1", 1, false, kOwn), QueryRequest(kOwn),
                                        ConfigRequest("eth2", 1, true, kOwn), ConfigRequest("eth3", 2, true, kOwn)}));
  const std::vector<std::uint16_t> ports = PortsNamed(emulator).at("10.80.4.1");
  EXPECT_EQ(std::set<std::uint16_t>(ports.begin(), ports.end()).size(), 5u) << "two requests to one device named one port";
  // Its lines that name it by address go in the order listed.
  const auto at = [&](const std::string& request) { return std::find(first.begin(), first.end(), request); };
  EXPECT_LT(at(ConfigRequest("eth0", 0, true, kOwn)), at(ConfigRequest("eth3", 2, true, kOwn)));
  EXPECT_EQ(received.at("10.80.4.2"),
            (std::vector<std::string>{ConfigRequest("eth0", 2, true, kOwn), ConfigRequest("eth1", 2, false, kOwn)}));
  // The two devices went side by side.
  EXPECT_LT(took.count(), busy["10.80.4.1"] + busy["10.80.4.2"]);

  // One device by its address and by a name: one port set two ways is refused before anything is sent.
  const ProgramRun twice = RunCtl({"set", "--from", "-"}, "10.80.4.1,eth0,0,on\nplc-a,eth0,1,on\n");
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "obrindelctl: standard input:1 and standard input:2 set port \"eth0\" of plc-a differently: mode 0 (业务接口), "
                       "checksum on, and mode 1 (数据通道接口), checksum on; keep one of them; nothing sent\n");
}

// One request at a time shows the order of the work: each device's first line in the order
// listed, then the devices' further lines, each once the line before it on that device has ended,
// however long the list; every result as soon as it is known.
TEST_F(Ctl, EveryDevicesFirstLineGoesBeforeAnyDevicesNext) {
  EmulatorProcess emulator;
  const ProgramRun run = RunCtl({"set", "--from", "-", "--parallel", "1", "--json"},
                                "10.80.6.1,eth0,0,on\n10.80.6.1,eth1,0,on\n10.80.6.2,eth0,0,on\n10.80.6.1,eth2,0,on\n10.80.6.3,eth1,1,on\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> sent;
  for (const EmulatorProcess::Logged& datagram : emulator.Datagrams()) sent.push_back(datagram.destination + " " + datagram.payload);
  EXPECT_EQ(sent, (std::vector<std::string>{"10.80.6.1 " + ConfigRequest("eth0", 0, true, kOwn), "10.80.6.2 " + ConfigRequest("eth0", 0, true, kOwn),
                                            "10.80.6.3 " + ConfigRequest("eth1", 1, true, kOwn), "10.80.6.1 " + ConfigRequest("eth1", 0, true, kOwn),
                                            "10.80.6.1 " + ConfigRequest("eth2", 0, true, kOwn)}));
  std::vector<std::string> results;
  for (const std::string& line : Lines(run.out)) {
    const Json result = Json::parse(line);
    results.push_back(result.at("device").get<std::string>() + " " + result.at("port").get<std::string>());
  }
  EXPECT_EQ(results, (std::vector<std::string>{"10.80.6.1 eth0", "10.80.6.2 eth0", "10.80.6.3 eth1", "10.80.6.1 eth1", "10.80.6.1 eth2"}));
}

TEST_F(Ctl, InputThatCannotBeUsedIsRefusedBeforeAnythingIsSent) {
  EmulatorProcess emulator;
  const std::string file = (scratch / "devices.csv").string();
  std::ofstream(file) << "# plant A\n10.80.5.1,eth0,1,on\n\n10.80.5.2,eth0,fast,on\n";
  const std::string longName(1000, 'p');
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string says;
  } cases[] = {
      {"leading zero", {"ports", "10.80.5.01"}, "", "\"10.80.5.01\" is neither an IPv4 address in dotted decimal nor a host name"},
      {"multicast", {"ports", "224.0.0.1"}, "", "224.0.0.1: a multicast address reaches a group of devices"},
      {"broadcast", {"ports", "255.255.255.255"}, "", "the limited broadcast address"},
      {"this network", {"ports", "0.1.2.3"}, "", "0.1.2.3: an address in 0.0.0.0/8"},
      {"reserved", {"ports", "240.0.0.1"}, "", "240.0.0.1: a reserved address"},
      {"not a name", {"ports", "plc_7"}, "", "\"plc_7\" is neither"},
      {"unknown mode", {"set", "10.80.5.1", "--port", "eth0", "--mode", "fast"}, "", "set: --mode: unknown mode \"fast\"; modes are 0 (业务接口, service)"},
      {"unknown checksum", {"set", "10.80.5.1", "--port", "eth0", "--mode", "1", "--checksum", "yes"}, "", "--checksum: \"yes\" is no checksum setting; it is on (开启, On) or off (关闭, Off)"},
      {"long port name", {"set", "10.80.5.1", "--port", longName, "--mode", "1"}, "", "the port name is too long (1000 bytes): the request would be 1115 bytes long; a device reads 1024 at most"},
      {"port name not UTF-8", {"set", "10.80.5.1", "--port", "eth\xff", "--mode", "1"}, "", "the port name \"eth\\xff\" is not UTF-8 text"},
      {"no port", {"set", "10.80.5.1", "--mode", "1"}, "", "the command line: 10.80.5.1: no port: give --port NAME"},
      {"bad file line", {"set", "--from", file}, "", file + ":4: unknown mode \"fast\""},
      {"no such file", {"ports", "--from", "/nonexistent/devices"}, "", "\"/nonexistent/devices\" cannot be read: No such file or directory"},
      {"quote left open", {"ports", "--from", "-"}, "10.80.5.1\n\"10.80.5.2,eth0\n", "standard input:2: the quote opened here is never closed"},
      {"file not UTF-8", {"set", "--from", "-", "--mode", "1"}, "10.80.5.1,eth\xc3\n", "standard input:1: \"eth\\xc3\" is not UTF-8 text"},
      {"too many fields", {"ports", "--from", "-"}, "10.80.5.1,eth0,1,on,extra\n", "standard input:1: 5 fields"},
      {"unknown option", {"ports", "10.80.5.1", "--colour"}, "", "ports: unknown option \"--colour\" for obrindelctl ports"},
      {"two formats", {"ports", "10.80.5.1", "--json", "--csv"}, "", "--json and --csv exclude each other"},
      {"no timeout", {"ports", "10.80.5.1", "--timeout", "0"}, "", "--timeout: \"0\" is shorter than 1ms"},
      {"no devices", {"ports"}, "", "no devices: list them, or give --from FILE or --found"},
      {"a file without devices", {"ports", "--from", "-"}, "device\n# none yet\n", "the files list no devices"},
      {"wait without search", {"ports", "10.80.5.1", "--wait", "2"}, "", "--wait is for the search that --found makes"},
      {"unknown command", {"configure"}, "", "unknown command \"configure\""},
      {"no command", {}, "", "no command given: give one of find, ports, set, check or help"},
      {"a folder for a file", {"ports", "--from", "/tmp"}, "", "\"/tmp\" is a folder, not a file"},
  };
  for (const auto& row : cases) {
    const ProgramRun run = RunCtl(row.args, row.input);
    EXPECT_EQ(run.status, 2) << row.name;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << row.name << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("obrindelctl: ")) << row.name << ": " << run.err;
    EXPECT_EQ(emulator.LogLines(), std::vector<std::string>{}) << row.name << " sent something";
  }
}

// `request` as a --dry-run shows it: with the port that each request's answer comes to, chosen as
// it goes out, as a placeholder.
std::string Chosen(std::string request) {
  const std::string own = "\"port\": " + std::to_string(kOwn) + "}";
  return request.replace(request.size() - own.size(), own.size(), "\"port\": <reply port>}");
}

// A name server played by the test where the system's resolver asks when resolv.conf names none,
// as in the test's namespace: 127.0.0.1, port 53. It answers nothing, and keeps each look-up of
// an address (a query for an A record) by name and id: the resolver sends a look-up that got no
// answer again under the same id, and a new look-up under a new one.
class SilentNameServer {
 public:
  SilentNameServer() = default;
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  ~SilentNameServer() {
    stop = true;
    thread.join();
  }

  // The ids each name was looked up under.
  std::map<std::string, std::set<std::uint16_t>> LookUps() const {
    const std::lock_guard lock(mutex);
    return lookUps;
  }

 private:
  void Serve() {
    std::array<unsigned char, 512> query{};
    asio::ip::udp::endpoint sender;
    std::function<void()> receive = [&] {
      socket.async_receive_from(asio::buffer(query), sender, [&](const std::error_code& error, std::size_t size) {
        if (error) return;
        Take(std::span(query.data(), size));
        receive();
      });
    };
    receive();
    while (!stop) io.run_for(20ms);
    // The receive under way ends here, not after what it writes to is gone.
    socket.close();
    io.restart();
    io.run();
  }

  // The header's id, then the question's name as labels, each after its length, and its type.
  void Take(std::span<const unsigned char> query) {
    if (query.size() < 12) return;
    const auto id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
    std::string name;
    std::size_t at = 12;
    while (at < query.size() && query[at] != 0) {
      const std::size_t length = query[at];
      if (at + 1 + length > query.size()) return;
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(&query[at + 1]), length);
      at += 1 + length;
    }
    if (at + 2 >= query.size() || (query[at + 1] << 8 | query[at + 2]) != 1) return;  // A
    const std::lock_guard lock(mutex);
    lookUps[name].insert(id);
  }

  asio::io_context io;
  asio::ip::udp::socket socket{io, {asio::ip::make_address_v4("127.0.0.1"), 53}};
  mutable std::mutex mutex;
  std::map<std::string, std::set<std::uint16_t>> lookUps;
  std::atomic<bool> stop{false};
  std::thread thread{[this] { Serve(); }};
};

// The system's resolver waits 5 s for each of two tries of a silent name server. A name is looked
// up once, whatever lists it and however often, within the bound of its run (every try's
// --timeout), and each line that gives it gets the result that says so; a --to that names it is
// refused as soon.
// This host's own name, whose addresses a search goes from, resolves within the same bound: a
// name server that never answers holds up no search for its time-out.
TEST_F(Ctl, ASearchWaitsNoLongerThanItsBoundForThisHostsName) {
  const SilentNameServer names;
  char before[256] = {};
  gethostname(before, sizeof before - 1);
  // The test's own namespace has a name of its own: one that only a name server could resolve.
  ASSERT_EQ(sethostname("obrindel-nowhere", 16), 0);
  network.AddLan("cell9", "10.74.0.1", "10.74.0.2");
  EmulatorProcess emulator({}, "cell9");
  const auto start = Clock::now();
  const ProgramRun run = RunCtl({"find", "--wait", "300ms"});
  const auto took = Clock::now() - start;
  sethostname(before, std::strlen(before));
  EXPECT_LT(took, 3s) << "the search waited for the name server";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("10.74.0.2"), std::string::npos) << "the card's network was not searched: " << run.out;
}

TEST_F(Ctl, ANameIsLookedUpOnceWithinItsBoundAndWhatCameOfItIsTheResult) {
  const SilentNameServer names;
  const std::string plant = "plc-silent,eth0,1,on\nplc-silent,eth1,2,off\n";
  auto start = Clock::now();
  const ProgramRun run = RunCtl({"set", "plc-silent", "--port", "eth2", "--mode", "0", "--checksum", "on", "--from", "-", "--json",
                                 "--timeout", "100ms", "--retries", "1"},
                                plant);
  // Well within the resolver's 5 s, which it would wait for a try, however slow the machine.
  EXPECT_LT(Clock::now() - start, 4s);
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string why = "plc-silent: the system's resolver gave no answer within 200 ms";
  std::map<std::string, std::string> results;
  for (const std::string& line : Lines(run.out)) {
    const Json result = Json::parse(line);
    EXPECT_EQ(result["result"], "unreachable") << line;
    EXPECT_EQ(result["tries"], 0) << line;
    results[result["port"]] = result["message"];
  }
  EXPECT_EQ(results, (std::map<std::string, std::string>{
                         {"eth2", why}, {"eth0", "standard input:1: " + why}, {"eth1", "standard input:2: " + why}}));
  EXPECT_EQ(names.LookUps().at("plc-silent").size(), 1u);

  start = Clock::now();
  const ProgramRun find = RunCtl({"find", "--to", "plc-silent"});
  EXPECT_LT(Clock::now() - start, 4s);
  EXPECT_EQ(find.status, 2);
  EXPECT_EQ(find.err,
            "obrindelctl: --to plc-silent: the name does not resolve: the system's resolver gave no answer within 900 ms; nothing sent\n");
  EXPECT_EQ(names.LookUps().at("plc-silent").size(), 2u) << "one look-up more";

  // More names than are looked up at once: each still once, the later ones as places come free.
  std::vector<std::string> many = {"ports", "--timeout", "100ms", "--retries", "0", "--json"};
  for (int i = 1; i <= 40; ++i) many.push_back("plc-" + std::to_string(i));
  start = Clock::now();
  const ProgramRun ports = RunCtl(many);
  EXPECT_LT(Clock::now() - start, 4s);
  EXPECT_EQ(ports.status, 1);
  EXPECT_EQ(Lines(ports.out).size(), 40u);
  const auto lookUps = names.LookUps();
  for (int i = 1; i <= 40; ++i) {
    const auto name = lookUps.find("plc-" + std::to_string(i));
    EXPECT_TRUE(name != lookUps.end() && name->second.size() == 1) << "plc-" << i;
  }
}

TEST_F(Ctl, DryRunPrintsTheBytesAndSendsNothing) {
  EmulatorProcess emulator;
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string input = {};
  } cases[] = {
      {{"set", "10.80.6.1", "plc-9", "--port", "eth1", "--mode", "data-channel", "--checksum", "on", "--verify"},
       "10.80.6.1 configure: " + Chosen(ConfigRequest("eth1", 1, true, kOwn)) + "\n10.80.6.1 verify: " + Chosen(QueryRequest(kOwn)) +
           "\nplc-9 configure: " + Chosen(ConfigRequest("eth1", 1, true, kOwn)) + "\nplc-9 verify: " + Chosen(QueryRequest(kOwn)) + "\n"},
      {{"set", "10.80.6.1", "--port", "eth1", "--mode", "视频编码器连接接口", "--json"},
       R"({"device": "10.80.6.1", "step": "query", "bytes": "{\"method\": \"GET\", \"port\": <reply port>}"})"
       "\n"
       R"({"device": "10.80.6.1", "step": "configure", "bytes": "{\"netIfConfig\": [{\"hardwareChecksum\": <read from the device>, \"ipMode\": 0, \"name\": \"eth1\", \"mode\": 2}], \"method\": \"POST\", \"port\": <reply port>}"})"
       "\n"},
      {{"ports", "10.80.6.1", "--csv"}, "device,step,bytes\n10.80.6.1,query,\"{\"\"method\"\": \"\"GET\"\", \"\"port\"\": <reply port>}\"\n"},
      // A header line, in capitals, names columns and no device.
      {{"set", "--from", "-", "--mode", "1", "--checksum", "off"},
       "10.80.6.2 configure: " + Chosen(ConfigRequest("eth2", 1, false, kOwn)) + "\n",
       "DEVICE,PORT\n10.80.6.2,eth2\n"},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = row.args;
    for (const char* option : {"--dry-run", "--reply-port", kReply.c_str()}) args.push_back(option);
    const ProgramRun run = RunCtl(args, row.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(emulator.LogLines(), std::vector<std::string>{});
}

TEST_F(Ctl, FindListsEachDeviceOncePerCardItAnsweredOn) {
  // One device on two networks: both of its links announce the same address.
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  network.AddLan("lan2", "10.72.0.1", "10.72.0.2");
  EmulatorProcess onLan1({"--announce", "10.9.9.9"}, "lan1");
  EmulatorProcess onLan2({"--announce", "10.9.9.9"}, "lan2");
  const struct {
    const char* format;
    std::set<std::string> lines;
  } cases[] = {
      {"--json",
       {R"({"device": "10.9.9.9", "card": "v-lan1", "localAddress": "10.71.0.1", "source": "10.71.0.2"})",
        R"({"device": "10.9.9.9", "card": "v-lan2", "localAddress": "10.72.0.1", "source": "10.72.0.2"})"}},
      {"--csv", {"device,card,localAddress,source", "10.9.9.9,v-lan1,10.71.0.1,10.71.0.2", "10.9.9.9,v-lan2,10.72.0.1,10.72.0.2"}},
      {"--help",  // stands for no option: the lines for people
       {"10.9.9.9 on v-lan1 (10.71.0.1), answered from 10.71.0.2", "10.9.9.9 on v-lan2 (10.72.0.1), answered from 10.72.0.2"}},
  };
  for (const auto& row : cases) {
    const auto start = Clock::now();
    std::vector<std::string> args = {"find", "--wait", "0.5"};
    if (std::string(row.format) != "--help") args.push_back(row.format);
    const ProgramRun run = RunCtl(args);
    EXPECT_GE(Clock::now() - start, 500ms);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), row.lines) << run.out;
    EXPECT_EQ(lines.size(), row.lines.size()) << run.out;
  }
}

// A search that hears only answers naming no device it can list says that it heard them, not that
// no device answered.
TEST_F(Ctl, ASearchThatHearsOnlyAnswersNamingNoDeviceSaysSo) {
  EmulatorProcess emulator({"--announce", "224.0.0.1"});
  const ProgramRun run = RunCtl({"find", "--wait", "300ms"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("not listed: 224.0.0.1: a multicast address"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("obrindelctl: no device listed within 0.3 s: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" none that can be (see above)\n"), std::string::npos) << run.err;
}

TEST_F(Ctl, FoundTakesEveryDeviceThatAnswersTheSearch) {
  // The emulator on this host announces the address each search came in on: 127.0.0.1 here.
  EmulatorProcess emulator({"--delay", "10"});
  const ProgramRun refused = RunCtl({"set", "--found", "--mode", "1"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--found needs --port and --mode"), std::string::npos) << refused.err;
  EXPECT_EQ(emulator.LogLines(), std::vector<std::string>{}) << "searched before the input was checked";

  const ProgramRun run = RunCtl({"set", "--found", "--wait", "0.3", "--port", "eth1", "--mode", "2", "--checksum", "on",
                                 "--reply-port", kReply, "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::map<std::string, Json> results = ByDevice(run.out);
  ASSERT_EQ(results.size(), 1u) << run.out;
  EXPECT_EQ(results.begin()->first, "127.0.0.1 eth1");
  EXPECT_EQ(results.begin()->second["result"], "ok");
  EXPECT_EQ(Received(emulator)["127.0.0.1"], std::vector<std::string>{ConfigRequest("eth1", 2, true, kOwn)});
  EXPECT_EQ(PortsNamed(emulator)["127.0.0.1"], std::vector<std::uint16_t>{kReplyPort});
}

// `ports` on 20 devices (10.80.7.1 to 10.80.7.20), one at a time, as JSON Lines.
std::vector<std::string> PortsOneDeviceAtATime() {
  std::vector<std::string> command = {OBRINDELCTL_PATH, "ports", "--parallel", "1", "--json"};
  for (int i = 1; i <= 20; ++i) command.push_back("10.80.7." + std::to_string(i));
  return command;
}

TEST_F(Ctl, CtrlCStopsPrintsWhatIsDoneAndSendsNoMore) {
  EmulatorProcess emulator({"--delay", "100"});
  RunningProgram ctl(PortsOneDeviceAtATime());
  ASSERT_TRUE(ctl.WaitForLines(3, 5s));
  ctl.Signal(SIGINT);
  const ProgramRun run = ctl.Finish(5s);
  EXPECT_EQ(run.status, 130);
  std::size_t done = 0;
  std::size_t stopped = 0;
  std::size_t notBegun = 0;
  for (const std::string& line : Lines(run.out)) {
    const Json result = Json::parse(line);
    if (result["result"] == "ok") {
      ++done;
    } else if (result["tries"] == 0) {
      // A device not yet asked: stopped too, after the others.
      EXPECT_EQ(result["result"], "stopped") << line;
      EXPECT_EQ(result["message"], "stopped before the query was sent") << line;
      ++notBegun;
    } else {
      // The request that was waiting: said so, in a result of its own.
      EXPECT_EQ(result["result"], "stopped") << line;
      EXPECT_EQ(result["message"], "stopped before the device answered") << line;
      EXPECT_EQ(result["tries"], 1) << "the request sent counts as a try: " << line;
      EXPECT_EQ(notBegun, 0u) << "the device under way comes before those not begun: " << line;
      ++stopped;
    }
  }
  EXPECT_GE(done, 3u);
  EXPECT_LT(done, 20u);
  EXPECT_LE(stopped, 1u);
  EXPECT_EQ(done + stopped + notBegun, 20u) << "every device has a result:\n" << run.out;
  EXPECT_NE(run.err.find("obrindelctl: stopped by Ctrl-C: " + std::to_string(done) + " of 20 done"), std::string::npos) << run.err;
  // Nothing more went out: at most the request that was waiting when it stopped.
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(emulator.LogLines().size(), done + 1);
}

// Stopped while a device's setting waits to be read back: the device took it, and its result
// says so, although it was not verified.
TEST_F(Ctl, CtrlCDuringTheVerificationSaysTheSettingWasTaken) {
  EmulatorProcess emulator({"--slow", "10.80.12.1=400"});
  RunningProgram ctl({OBRINDELCTL_PATH, "set", "10.80.12.1", "--port", "eth0", "--mode", "1", "--checksum", "on", "--verify",
                      "--timeout", "3000", "--json"});
  const auto giveUp = Clock::now() + 5s;
  while (emulator.LogLines().size() < 2 && Clock::now() < giveUp) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(emulator.LogLines().size(), 2u) << "the verification's query never went out";
  ctl.Signal(SIGINT);
  const ProgramRun run = ctl.Finish(5s);
  EXPECT_EQ(run.status, 130);
  const Json result = Json::parse(run.out);
  EXPECT_EQ(result["result"], "stopped");
  EXPECT_EQ(result["step"], "verify");
  EXPECT_EQ(result["message"], "stopped before the verification: the device took the setting");
}

// Ctrl-C while standard output is full and nobody reads it: the sending stops at once, retries
// too, not once the results are taken; the program then ends by itself, giving up whole lines
// that nobody reads, or at once on a second Ctrl-C.
TEST_F(Ctl, CtrlCStopsTheSendingWhileNobodyReadsTheResultsAndTheProgramEnds) {
  for (const bool secondCtrlC : {false, true}) {
    SCOPED_TRACE(secondCtrlC ? "a second Ctrl-C" : "one Ctrl-C");
    // A third of the requests go unanswered: retries are due all the while.
    EmulatorProcess emulator({"--delay", "5", "--unanswered", "0.3"});
    std::vector<std::string> command = {OBRINDELCTL_PATH, "set", "--port", "eth0", "--mode", "1", "--checksum", "on",
                                        "--parallel", "16", "--timeout", "100", "--retries", "8", "--json"};
    for (int i = 0; i < 3000; ++i) command.push_back("10.80." + std::to_string(20 + i / 250) + "." + std::to_string(i % 250 + 1));
    RunningProgram ctl(command);
    // Hundreds of results of some 250 bytes each, none read: the pipe is long full.
    std::this_thread::sleep_for(1500ms);
    ctl.Signal(SIGINT);
    std::this_thread::sleep_for(100ms);
    const std::size_t sent = emulator.LogLines().size();
    EXPECT_LT(sent, 3000u);
    if (secondCtrlC) {
      ctl.Signal(SIGINT);
      EXPECT_TRUE(ctl.EndsWithin(300ms)) << "a second Ctrl-C did not end the program at once";
    } else {
      std::this_thread::sleep_for(700ms);
      EXPECT_FALSE(ctl.EndsWithin(0ms)) << "standard output was not given a second to take the results";
      EXPECT_TRUE(ctl.EndsWithin(3s)) << "a reader that reads nothing held the program";
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(emulator.LogLines().size(), sent) << "requests went on going out after Ctrl-C";
    const ProgramRun run = ctl.Finish(10s);
    EXPECT_EQ(run.status, 130);
    for (const std::string& line : Lines(run.out)) {
      EXPECT_TRUE(Json::accept(line)) << "half a line: " << line;
    }
    if (!secondCtrlC) {
      EXPECT_NE(run.err.find("obrindelctl: stopped by Ctrl-C: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(" of results not written: standard output did not take them within a second of the stop"), std::string::npos) << run.err;
    }
  }
}

// What is given up after a stop starts where a device's lines start: no device is listed with
// part of its ports.
TEST_F(Ctl, WhatIsGivenUpAfterAStopKeepsEachDeviceWhole) {
  EmulatorProcess emulator({"--delay", "5"});  // every device lists four ports
  std::vector<std::string> command = {OBRINDELCTL_PATH, "ports", "--parallel", "16", "--csv"};
  for (int i = 0; i < 3000; ++i) command.push_back("10.80." + std::to_string(20 + i / 250) + "." + std::to_string(i % 250 + 1));
  RunningProgram ctl(command);
  std::this_thread::sleep_for(1500ms);  // hundreds of devices' rows, none read
  ctl.Signal(SIGINT);
  ASSERT_TRUE(ctl.EndsWithin(5s));
  const ProgramRun run = ctl.Finish(10s);
  EXPECT_EQ(run.status, 130);
  std::map<std::string, int> rowsOk;  // rows of each device whose ports were read
  for (const std::string& line : Lines(run.out)) {
    if (line.find(",ok,") != std::string::npos) ++rowsOk[line.substr(0, line.find(','))];
  }
  ASSERT_FALSE(rowsOk.empty()) << run.out.substr(0, 500);
  for (const auto& [device, rows] : rowsOk) EXPECT_EQ(rows, 4) << device << " is listed with part of its ports";
}

// Ctrl-C at a terminal ends the reader of a pipe too: the program was stopped by Ctrl-C, not by
// a standard output it could not write.
TEST_F(Ctl, CtrlCThatAlsoEndsTheReaderIsStillACtrlC) {
  EmulatorProcess emulator({"--delay", "200"});
  RunningProgram ctl(PortsOneDeviceAtATime());
  ASSERT_TRUE(ctl.WaitForLines(1, 5s));
  ctl.Signal(SIGINT);
  ctl.CloseOutput();
  const ProgramRun run = ctl.Finish(5s);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("obrindelctl: stopped by Ctrl-C: "), std::string::npos) << run.err;
}

// A standard output that cannot take the results is said, with exit status 1: closed at start,
// it is refused before anything is sent; full, the results are lost and the run says so.
TEST_F(Ctl, AStandardOutputThatCannotBeWrittenIsAFailure) {
  const struct {
    const char* redirection;
    const char* report;
    std::size_t sent;
  } cases[] = {
      {">&-", "obrindelctl: standard output is closed: the results could not be written; nothing sent", 0},
      {">/dev/full", "obrindelctl: stopped as standard output cannot be written: 1 of 1 done; 5 lines of results not written", 1},
  };
  for (const auto& row : cases) {
    EmulatorProcess emulator;
    const ProgramRun run = RunProgram({"/bin/sh", "-c", std::string(OBRINDELCTL_PATH) + " ports 10.80.1.1 " + row.redirection});
    EXPECT_EQ(run.status, 1) << row.redirection;
    EXPECT_NE(run.err.find(row.report), std::string::npos) << row.redirection << ": " << run.err;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(emulator.LogLines().size(), row.sent) << row.redirection;
  }
}

// A terminal that takes nothing (paused with Ctrl-S, or never read) holds a write to it; SIGTERM
// ends that write, stops the sending at once, and the program ends.
TEST_F(Ctl, ATerminalThatTakesNothingHoldsUpNoStop) {
  EmulatorProcess emulator({"--delay", "5", "--unanswered", "0.3"});
  std::vector<std::string> command = {OBRINDELCTL_PATH, "ports", "--parallel", "16", "--timeout", "100", "--retries", "8"};
  for (int i = 0; i < 3000; ++i) command.push_back("10.80." + std::to_string(20 + i / 250) + "." + std::to_string(i % 250 + 1));
  RunningProgram ctl(command, {}, RunningProgram::OnTerminal::kOutput);
  std::this_thread::sleep_for(1500ms);  // the terminal's few kilobytes are long full
  ctl.Signal(SIGTERM);
  std::this_thread::sleep_for(100ms);
  const std::size_t sent = emulator.LogLines().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(emulator.LogLines().size(), sent) << "requests went on going out after SIGTERM";
  EXPECT_TRUE(ctl.EndsWithin(3s)) << "a terminal that takes nothing held the program";
  const ProgramRun run = ctl.Finish(10s);
  EXPECT_EQ(run.status, 143);
  EXPECT_NE(run.err.find("obrindelctl: stopped by SIGTERM: "), std::string::npos) << run.err;
}

TEST_F(Ctl, AFullStandardOutputHoldsUpNoRequest) {
  EmulatorProcess emulator({"--delay", "10"});
  std::vector<std::string> command = {OBRINDELCTL_PATH, "ports", "--json"};
  for (int i = 0; i < 300; ++i) command.push_back("10.80." + std::to_string(10 + i / 250) + "." + std::to_string(i % 250 + 1));
  // 300 results of about 500 bytes: more than a pipe holds, and nobody reads it for a while.
  RunningProgram ctl(command);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(emulator.LogLines().size(), 300u) << "the requests waited for standard output";
  const ProgramRun run = ctl.Finish();
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(lines.size(), 300u);
  for (const std::string& line : lines) {
    const Json result = Json::parse(line);
    EXPECT_EQ(result["result"], "ok");
    EXPECT_LT(result["elapsedMs"].get<long>(), 1000) << "timed while the output was full";
  }
}

// A progress line is redrawn in place, which only a terminal that takes a carriage return and
// an erase to the end of the line shows as meant: a dumb one (TERM=dumb, or no TERM, as other
// programs read it) shows the sequences as they are, and gets no progress line, as a pipe gets none.
TEST_F(Ctl, AProgressLineOnlyOnATerminalThatRedrawsLines) {
  EmulatorProcess emulator({"--delay", "30"});
  std::vector<std::string> command = {OBRINDELCTL_PATH, "ports", "--parallel", "2", "--json"};
  for (int i = 1; i <= 20; ++i) command.push_back("10.80.8." + std::to_string(i));
  using Where = RunningProgram::OnTerminal;
  const struct {
    const char* name;
    Where where;
    std::optional<std::string> term;
    bool progress;
  } cases[] = {
      {"a terminal", Where::kError, "xterm-256color", true},
      {"a pipe", Where::kNone, "xterm-256color", false},
      {"a dumb terminal", Where::kError, "dumb", false},
      {"a terminal without TERM", Where::kError, std::nullopt, false},
      {"a terminal with TERM empty", Where::kError, "", false},
      {"results and reports on one dumb terminal", Where::kBoth, "dumb", false},
  };
  for (const auto& row : cases) {
    const ScopedVariable term("TERM", row.term);
    const ProgramRun run = RunningProgram(command, {}, row.where).Finish();
    EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
    // A terminal ends each line with CR LF.
    std::string out = std::regex_replace(run.out, std::regex("\r\n"), "\n");
    EXPECT_EQ(Lines(out).size(), 20u) << row.name;
    if (row.progress) {
      EXPECT_NE(run.err.find("\r\033[Kobrindelctl: "), std::string::npos) << row.name << ": " << run.err;
      EXPECT_NE(run.err.find("/20 done"), std::string::npos) << row.name << ": " << run.err;
      EXPECT_TRUE(run.err.ends_with("\r\033[K")) << row.name << ": the line is cleared at the end: " << run.err;
    } else {
      EXPECT_EQ(run.err, "") << row.name;
      EXPECT_EQ(out.find_first_of("\r\033"), std::string::npos) << row.name << ": " << out;
    }
  }
}

TEST_F(Ctl, TextFromDevicesIsEscapedForTheTerminal) {
  EmulatorProcess emulator({"--refuse", "10.80.9.1", "--refuse-msg", "locked\x1b[2J\nby \xe2\x80\xae" "admin"});
  const struct {
    const char* format;
    std::string shows;
  } cases[] = {
      {"--json", R"("message": "locked\u001b[2J\nby \u202eadmin")"},
      {"--csv", R"(,locked\u{001b}[2J\u{000a}by \u{202e}admin,)"},
      {"--help", R"(refused (configure, code 403): locked\u{001b}[2J\u{000a}by \u{202e}admin [)"},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = {"set", "10.80.9.1", "--port", "eth0", "--mode", "1", "--checksum", "on"};
    if (std::string(row.format) != "--help") args.push_back(row.format);
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(row.shows), std::string::npos) << row.format << ": " << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << row.format;
  }
}

}  // namespace
}  // namespace obrindel::testing

namespace obrindel::testing {
namespace {

std::set<std::string> OptionsIn(const std::string& text) {
  std::set<std::string> options;
  static const std::regex kOption(R"(--[a-z][a-z-]*)");
  for (auto match = std::sregex_iterator(text.begin(), text.end(), kOption); match != std::sregex_iterator(); ++match) {
    options.insert(match->str());
  }
  return options;
}

// What the bash completion offers after `line` (the last word is being completed).
std::set<std::string> Completed(const std::string& line) {
  const ProgramRun run = RunProgram({"/bin/bash", "-c",
                                     "source " OBRINDELCTL_COMPLETION "\n"
                                     "read -ra COMP_WORDS <<< \"$1\"; [[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
                                     "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _obrindelctl; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                     "complete", line});
  EXPECT_EQ(run.status, 0) << line << ": " << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  return {lines.begin(), lines.end()};
}

TEST(CtlDocumentation, ThePageAndTheCompletionKnowEveryOptionOfEachCommand) {
  std::ifstream pageFile(OBRINDELCTL_PAGE);
  std::string page((std::istreambuf_iterator<char>(pageFile)), std::istreambuf_iterator<char>());
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");  // a page writes a hyphen as \-
  std::set<std::string> everyOption = {"--help", "--version"};
  for (const std::string command : {"find", "ports", "set", "check"}) {
    const ProgramRun help = RunCtl({command, "--help"});
    EXPECT_EQ(help.status, 0);
    const std::set<std::string> options = OptionsIn(help.out);
    EXPECT_FALSE(options.empty()) << command;
    everyOption.insert(options.begin(), options.end());
    for (const std::string& option : options) EXPECT_NE(page.find(option), std::string::npos) << option << " is not in the page";
    EXPECT_EQ(Completed("obrindelctl " + command + " --"), options) << command;
  }
  EXPECT_EQ(OptionsIn(page), everyOption) << "the page describes options that no command has";
  EXPECT_EQ(Completed("obrindelctl s"), std::set<std::string>{"set"});
  EXPECT_EQ(Completed("obrindelctl set 10.0.0.1 --mode v"), std::set<std::string>{"video-encoder"});
  EXPECT_EQ(Completed("obrindelctl help "), (std::set<std::string>{"find", "ports", "set", "check"}));
}

}  // namespace
}  // namespace obrindel::testing
