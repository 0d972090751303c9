// The device engine on its own, without a window: which answers it takes, time-outs and retries,
// names, searches and a receive that fails, over real sockets in the test's own namespace.
#include "emulator/DeviceMessages.h"
#include "net/DeviceAddress.h"
#include "engine/DeviceEngine.h"
#include "engine/EngineThread.h"
#include "engine/Reporter.h"
#include "net/DatagramBatch.h"
#include "net/Constants.h"
#include "net/DatagramSockets.h"
#include "net/MessageWriter.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/NamespaceSetting.h"
#include "tests/support/Pipe.h"
#include "tests/support/PlayedDevice.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/ip/address_v4.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;
using emulator::ConfigAnswer;
using emulator::DiscoveryAnswer;
using emulator::PortEntry;
using emulator::QueryAnswer;
using Result = RequestOutcome::Result;

// An engine on a thread of its own, whose reports go to a pipe, and whose handlers keep what it
// hears for the test.
class EngineUnderTest {
 public:
  explicit EngineUnderTest(EngineOptions options = {})
      : reports("obrindel", errors.WriteEnd(), output.WriteEnd()), engine(reports, Handlers(), std::move(options)) {
    engine.Start();
  }

  DeviceEngine& operator*() { return engine.Engine(); }
  DeviceEngine* operator->() { return &engine.Engine(); }

  RequestId Query(const std::string& device, RequestTiming timing = {}, UnreadableAnswer onUnreadable = UnreadableAnswer::kEnds) {
    return engine.Engine().Send({ReadDeviceText(device), RequestKind::kQuery, {}, timing, onUnreadable});
  }
  RequestId Configure(const std::string& device, PortSetting setting = {"eth0", 1, true}, RequestTiming timing = {}) {
    return engine.Engine().Send({ReadDeviceText(device), RequestKind::kConfiguration, std::move(setting), timing});
  }

  // The next outcome, or nothing when none comes within `timeout`.
  std::optional<RequestOutcome> NextOutcome(std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock lock(mutex);
    if (!heard.wait_for(lock, timeout, [&] { return !outcomes.empty(); })) return std::nullopt;
    RequestOutcome outcome = std::move(outcomes.front());
    outcomes.pop_front();
    return outcome;
  }

  // Every device found so far.
  std::vector<FoundDevice> Found() {
    const std::lock_guard lock(mutex);
    return found;
  }

  // Waits until the reports written so far hold `what`; false when they do not within a few seconds.
  bool Reported(const std::string& what) {
    for (const auto giveUp = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < giveUp;) {
      reports.Flush();
      written += errors.Drain();
      if (written.find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  const std::string& ReportsSoFar() const { return written; }
  // Every report made so far, once written.
  const std::string& AllReports() {
    reports.Flush();
    written += errors.Drain();
    return written;
  }

 private:
  EngineHandlers Handlers() {
    EngineHandlers handlers;
    handlers.found = [this](std::span<const FoundDevice> batch) {
      const std::lock_guard lock(mutex);
      found.insert(found.end(), batch.begin(), batch.end());
    };
    handlers.finished = [this](RequestOutcome outcome) {
      const std::lock_guard lock(mutex);
      outcomes.push_back(std::move(outcome));
      heard.notify_all();
    };
    return handlers;
  }

  Pipe errors;
  Pipe output;
  std::string written;
  Reporter reports;
  std::mutex mutex;
  std::condition_variable heard;
  std::deque<RequestOutcome> outcomes;
  std::vector<FoundDevice> found;
  EngineThread engine;  // last: its thread calls into the members above
};

std::string Written(const nlohmann::ordered_json& message) { return WriteMessage(message); }

const std::string kPorts = Written(QueryAnswer({PortEntry("eth0", 1, true), PortEntry("wlan0", 2)}));

// What devices played by the test do after one of them gets a query, and what the engine then
// makes of it: its outcome, or none while the query waits on.
struct AnswerCase {
  const char* name;
  std::function<void(FakeDevice& device, FakeDevice& other, const FakeDevice::Request& query)> devicesDo;
  std::optional<Result> outcome;
  const char* problem = "";
};

// A query names the port of a socket of its own, from which it is sent; there only its device's
// answer is taken. An answer from the device that cannot be read is the request's outcome.
TEST(Engine, TakesOnlyTheAnswerToTheRequestFromTheDeviceAsked) {
  FakeDevice device("127.0.0.1");
  FakeDevice other("127.0.0.2");
  EngineUnderTest engine;
  const AnswerCase cases[] = {
      {"the answer", [](auto& d, auto&, auto& q) { d.Answer(q, kPorts); }, Result::kAnswered},
      {"from another device", [](auto&, auto& o, auto& q) { o.Answer(q, kPorts); }, std::nullopt},
      {"from the device's address, another port", [](auto&, auto& o, auto& q) { o.Answer(q, kPorts, "127.0.0.1"); }, Result::kAnswered},
      {"a configuration's answer", [](auto& d, auto&, auto& q) { d.Answer(q, Written(ConfigAnswer(200, "ok"))); },
       Result::kUnreadable, R"(it answers a configuration ("method" "POST"), but a query was sent)"},
      {"a port entry without a mode", [](auto& d, auto&, auto& q) { d.Answer(q, R"({"method": "GET", "netIfConfig": [{"name": "eth0"}]})"); },
       Result::kUnreadable, R"(port entry has no "mode")"},
      {"neither GET nor POST", [](auto& d, auto&, auto& q) { d.Answer(q, R"({"method": "get", "netIfConfig": []})"); },
       Result::kUnreadable, R"("method" is "get", neither "GET" nor "POST")"},
      {"not JSON", [](auto& d, auto&, auto& q) { d.Answer(q, "GET eth0 mode 1"); }, Result::kUnreadable, "the device's answer cannot be read: "},
      {"empty", [](auto& d, auto&, auto& q) { d.Answer(q, ""); }, Result::kUnreadable, "the device's answer cannot be read: "},
      {"not UTF-8", [](auto& d, auto&, auto& q) { d.Answer(q, "{\"method\": \"GET\", \"netIfConfig\": [], \"x\": \"\xff\"}"); },
       Result::kUnreadable, "the device's answer cannot be read: "},
      {"longer than 1024 bytes", [](auto& d, auto&, auto& q) { d.Answer(q, Written(QueryAnswer({PortEntry(std::string(1100, 'e'), 0)}))); },
       Result::kUnreadable, "it is longer than 1024 bytes"},
  };
  for (const AnswerCase& row : cases) {
    const RequestId id = engine.Query("127.0.0.1");
    const auto query = device.Receive();
    ASSERT_TRUE(query.has_value()) << row.name;
    EXPECT_EQ(query->payload, QueryRequest(query->sender.port())) << row.name << ": it names the port it is sent from";
    row.devicesDo(device, other, *query);
    const auto outcome = engine.NextOutcome(row.outcome ? 3000ms : 200ms);
    ASSERT_EQ(outcome.has_value(), row.outcome.has_value()) << row.name << ": " << engine.ReportsSoFar();
    if (!row.outcome) {
      // Still waiting: the device's own answer is taken after all.
      EXPECT_TRUE(engine.Reported("it came to the port of a query to 127.0.0.1, which takes an answer from 127.0.0.1 only")) << row.name;
      device.Answer(*query, kPorts);
      ASSERT_TRUE(engine.NextOutcome().has_value()) << row.name << ": the request stopped waiting";
      continue;
    }
    EXPECT_EQ(outcome->id, id) << row.name;
    EXPECT_EQ(outcome->result, *row.outcome) << row.name << ": " << outcome->problem;
    EXPECT_EQ(outcome->address, "127.0.0.1") << row.name;
    EXPECT_EQ(outcome->tries, 1) << row.name;
    if (*row.outcome == Result::kAnswered) {
      EXPECT_EQ(outcome->ports.names, (std::vector<std::string>{"eth0", "wlan0"})) << row.name;
      EXPECT_EQ(outcome->ports.ports.at("eth0").hardwareChecksum, true) << row.name;
    } else {
      EXPECT_NE(outcome->problem.find(row.problem), std::string::npos) << row.name << ": " << outcome->problem;
    }
  }
}

// Where the request says so (the window, which has no time-out), an answer that cannot be read is
// reported, and the request waits on for one that can.
TEST(Engine, ARequestMayWaitOnPastAnAnswerThatCannotBeRead) {
  FakeDevice device;
  EngineUnderTest engine;
  engine.Query("127.0.0.1", {}, UnreadableAnswer::kWaitsOn);
  const auto query = device.Receive();
  ASSERT_TRUE(query.has_value());
  device.Answer(*query, R"({"method": "GET", "netIfConfig": [{"name": "eth0"}]})");
  EXPECT_TRUE(engine.Reported(R"(answer from 127.0.0.1: not taken: port entry has no "mode"; the query waits on)")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(100ms).has_value());
  device.Answer(*query, kPorts);
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, Result::kAnswered);
}

// A refusal is an answer: said with its code, whether or not it gives a reason, and never sent
// again.
TEST(Engine, ARefusalIsAnAnswerWithItsCodeAndIsNotSentAgain) {
  FakeDevice device;
  EngineUnderTest engine;
  engine.Configure("127.0.0.1", {"eth1", 2, false}, {100ms, 3});
  const auto configuration = device.Receive();
  ASSERT_TRUE(configuration.has_value());
  device.Answer(*configuration, R"({"method": "POST", "code": 500})");
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, Result::kAnswered);
  EXPECT_FALSE(outcome->verdict.success);
  EXPECT_EQ(outcome->verdict.code, "500");
  EXPECT_FALSE(outcome->verdict.message.has_value());
  EXPECT_FALSE(device.Receive(400ms).has_value()) << "a refused configuration was sent again";
}

TEST(Engine, TakesAnAnswerOnceAndReportsWhatNoRequestWaitsFor) {
  FakeDevice device;
  EngineUnderTest engine;
  engine.Configure("127.0.0.1", {"eth1", 2, false});
  const auto configuration = device.Receive();
  ASSERT_TRUE(configuration.has_value());
  EXPECT_EQ(configuration->payload, ConfigRequest("eth1", 2, false, configuration->sender.port()));
  device.Answer(*configuration, Written(ConfigAnswer(503, "busy")));
  device.Answer(*configuration, Written(ConfigAnswer(200, "ok")));  // repeated, or sent once more
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->verdict.success);
  EXPECT_EQ(outcome->verdict.message, "busy");
  EXPECT_TRUE(engine.Reported("after the configuration to 127.0.0.1 that it answers had ended (late)")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(200ms).has_value()) << "an answer was taken twice";
  SendDatagram("127.0.0.2", "127.0.0.1", configuration->ReplyPort(), Written(ConfigAnswer(200, "ok")));
  EXPECT_TRUE(engine.Reported("from 127.0.0.2:")) << engine.ReportsSoFar();
  EXPECT_TRUE(engine.Reported("dropped: no request waits for an answer at port " + std::to_string(configuration->ReplyPort())))
      << engine.ReportsSoFar();
}

TEST(Engine, TriesAgainAfterEachTimeOutAndReportsALateAnswer) {
  FakeDevice device;
  EngineUnderTest engine;
  engine.Query("127.0.0.1", {100ms, 2});
  std::vector<FakeDevice::Request> tries;
  while (const auto request = device.Receive(500ms)) tries.push_back(*request);
  ASSERT_EQ(tries.size(), 3u) << "one try and two retries";
  std::set<std::uint16_t> ports;
  for (const auto& request : tries) {
    EXPECT_EQ(request.payload, QueryRequest(request.sender.port())) << "each try names the port it goes from";
    ports.insert(request.sender.port());
  }
  EXPECT_EQ(ports.size(), 3u) << "each try has a port of its own";
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, Result::kNoAnswer);
  EXPECT_EQ(outcome->tries, 3);
  EXPECT_GE(outcome->elapsed, 300ms);

  device.Answer(tries.front(), kPorts);
  EXPECT_TRUE(engine.Reported("after the query to 127.0.0.1 that it answers had ended (late)")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(200ms).has_value()) << "a late answer was taken";
}

// However many requests went to a device before, and however late their answers come, each
// answer reaches a port where no later request to that device waits.
TEST(Engine, ALateAnswerIsNeverTakenForALaterRequestToTheSameDevice) {
  FakeDevice device;
  EngineUnderTest engine;
  std::vector<FakeDevice::Request> earlier;
  std::set<std::uint16_t> ports;
  for (int i = 0; i < 20; ++i) {
    engine.Configure("127.0.0.1", {"bogus", i % 3, true}, {30ms, 0});
    const auto configuration = device.Receive();
    ASSERT_TRUE(configuration.has_value()) << i;
    EXPECT_EQ(configuration->ReplyPort(), configuration->sender.port()) << i;
    ports.insert(configuration->ReplyPort());
    earlier.push_back(*configuration);
    const auto outcome = engine.NextOutcome();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->result, Result::kNoAnswer) << i;
  }
  EXPECT_EQ(ports.size(), earlier.size()) << "two requests to one device named one port";

  engine.Configure("127.0.0.1", {"eth2", 0, false});
  const auto last = device.Receive();
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(ports.contains(last->ReplyPort())) << "the last request names a port an earlier one named";
  for (auto request = earlier.rbegin(); request != earlier.rend(); ++request) {
    device.Answer(*request, Written(ConfigAnswer(200, "ok")));  // the late verdicts on "bogus"
  }
  EXPECT_TRUE(engine.Reported("(late)")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(200ms).has_value()) << "a late answer was taken for the next request";
  device.Answer(*last, Written(ConfigAnswer(503, "busy")));
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->verdict.success);
  EXPECT_EQ(outcome->verdict.message, "busy");
}

// Requests waiting side by side, to one device or to two, each take their own answer, in whatever
// order the answers come; and a device that answers from another's address at its own port is
// taken for neither.
TEST(Engine, RequestsWaitingSideBySideEachTakeTheirOwnAnswer) {
  FakeDevice x("127.0.0.1");
  FakeDevice y("127.0.0.2");
  EngineUnderTest engine;
  const RequestId query = engine.Query("127.0.0.1");
  const RequestId configuration = engine.Configure("127.0.0.1");
  const RequestId ofY = engine.Query("127.0.0.2", {300ms, 0});
  const auto toX1 = x.Receive();
  const auto toX2 = x.Receive();
  const auto toY = y.Receive();
  ASSERT_TRUE(toX1 && toX2 && toY);
  EXPECT_NE(toX1->ReplyPort(), toX2->ReplyPort());
  EXPECT_NE(toX1->ReplyPort(), toY->ReplyPort());
  // X answers its query from Y's address: not X's answer, and not where Y's query waits.
  x.Answer(*toX1, kPorts, "127.0.0.2");
  EXPECT_TRUE(engine.Reported("from 127.0.0.2:")) << engine.ReportsSoFar();
  const bool xQueryFirst = toX1->payload.find("GET") != std::string::npos;
  const auto& toXConfiguration = xQueryFirst ? *toX2 : *toX1;
  const auto& toXQuery = xQueryFirst ? *toX1 : *toX2;
  x.Answer(toXConfiguration, Written(ConfigAnswer(200, "ok")));
  x.Answer(toXQuery, kPorts);
  std::map<RequestId, RequestOutcome> outcomes;
  for (int i = 0; i < 3; ++i) {
    auto outcome = engine.NextOutcome();
    ASSERT_TRUE(outcome.has_value()) << i;
    outcomes.emplace(outcome->id, std::move(*outcome));
  }
  EXPECT_EQ(outcomes.at(query).result, Result::kAnswered);
  EXPECT_EQ(outcomes.at(query).ports.names.size(), 2u);
  EXPECT_EQ(outcomes.at(configuration).result, Result::kAnswered);
  EXPECT_TRUE(outcomes.at(configuration).verdict.success);
  EXPECT_EQ(outcomes.at(ofY).result, Result::kNoAnswer) << "X's answer from Y's address was taken for Y";
}

TEST(Engine, ARetryThatIsAnsweredEndsTheRequest) {
  FakeDevice device;
  EngineUnderTest engine;
  engine.Query("127.0.0.1", {100ms, 2});
  ASSERT_TRUE(device.Receive().has_value());  // the first try goes unanswered
  const auto retry = device.Receive();
  ASSERT_TRUE(retry.has_value());
  device.Answer(*retry, kPorts);
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, Result::kAnswered);
  EXPECT_EQ(outcome->tries, 2);
  EXPECT_FALSE(device.Receive(300ms).has_value()) << "tried again after the answer";
}

TEST(Engine, ACancelledRequestHasNoOutcomeAndItsAnswerIsDropped) {
  FakeDevice device;
  EngineUnderTest engine;
  const RequestId id = engine.Query("127.0.0.1");
  const auto query = device.Receive();
  ASSERT_TRUE(query.has_value());
  engine->Cancel(id);
  device.Answer(*query, kPorts);
  EXPECT_TRUE(engine.Reported("after the query to 127.0.0.1 that it answers had ended (late)")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(100ms).has_value());
}

// With a range of reply ports, no more requests wait at once than it has ports, and each port
// rests after every request, answered or not; a request that finds none free goes once one is.
TEST(Engine, ARangeOfReplyPortsHoldsTheRequestsBeyondIt) {
  FakeDevice x("127.0.0.1");
  FakeDevice y("127.0.0.2");
  EngineOptions options;
  options.replyPorts = PortRange{27100, 27101};
  options.replyPortRest = 600ms;
  EngineUnderTest engine(std::move(options));
  engine.Query("127.0.0.1");
  engine.Query("127.0.0.2");
  engine.Query("127.0.0.1");
  const auto first = x.Receive();
  const auto second = y.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ((std::set<std::uint16_t>{first->ReplyPort(), second->ReplyPort()}), (std::set<std::uint16_t>{27100, 27101}));
  EXPECT_FALSE(x.Receive(200ms).has_value()) << "a third request went out with two ports";
  y.Answer(*second, kPorts);
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_FALSE(x.Receive(300ms).has_value()) << "a port served again before its rest was over";
  const auto third = x.Receive(2s);
  ASSERT_TRUE(third.has_value()) << "the third request did not go once a port was free";
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 550ms) << "it went before the port's rest was over";
  EXPECT_EQ(third->ReplyPort(), second->ReplyPort()) << "it takes the port whose rest ended first";
}

// When the system has no port left to give, the reply sockets are at their bound for now:
// requests wait, in order, for a socket whose rest ends, and none fails for it; ports another
// program frees meanwhile are taken. Whether or not the bound of open files comes first, where the
// socket idle longest gives way and finds no port.
TEST(Engine, RequestsWaitForARestWhenTheSystemHasNoPortLeft) {
  const EphemeralRange ephemeral("40000 40039");
  const struct {
    const char* name;
    std::size_t maxSockets;
    bool takesFreedPorts;  // the ports given up by sockets that gave way are free too: any may be taken
  } cases[] = {
      {"below the bound of open files", 16384, true},
      {"at the bound of open files", 20, false},
  };
  for (const auto& row : cases) {
    asio::io_context io;
    std::vector<asio::ip::udp::socket> held;  // another program's
    std::set<std::uint16_t> heldPorts;
    for (int i = 0; i < 8; ++i) {
      held.emplace_back(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
      heldPorts.insert(held.back().local_endpoint().port());
    }
    std::map<std::string, std::unique_ptr<PlayedDevice>> silent, answering;
    for (int i = 11; i <= 16; ++i) {
      const std::string address = "127.0.0." + std::to_string(i);
      silent[address] = std::make_unique<PlayedDevice>(address, [](int, const FakeDevice::Request&) { return PlayedDevice::Reply{.silent = true}; });
    }
    for (int i = 21; i <= 24; ++i) {
      const std::string address = "127.0.0." + std::to_string(i);
      answering[address] = std::make_unique<PlayedDevice>(address, [](int, const FakeDevice::Request&) { return PlayedDevice::Reply{}; });
    }
    EngineOptions options;
    options.replyReuseAfter = 500ms;
    options.maxReplySockets = row.maxSockets;
    EngineUnderTest engine(std::move(options));
    std::map<RequestId, std::string> asked;
    for (int round = 0; round < 10; ++round) {
      for (const auto& [address, device] : silent) asked[engine.Query(address, {50ms, 0})] = address;
    }
    for (int round = 0; round < 6; ++round) {
      for (const auto& [address, device] : answering) asked[engine.Query(address, {2000ms, 0})] = address;
    }
    std::this_thread::sleep_for(200ms);
    held.clear();  // while requests wait

    for (std::size_t i = 0; i < asked.size(); ++i) {
      const auto outcome = engine.NextOutcome(5000ms);
      ASSERT_TRUE(outcome.has_value()) << row.name << ": " << i << " of " << asked.size() << " ended\n" << engine.ReportsSoFar();
      const std::string& address = asked.at(outcome->id);
      if (silent.contains(address)) {
        EXPECT_EQ(outcome->result, Result::kNoAnswer) << row.name << ": " << address << ": " << outcome->problem;
        EXPECT_EQ(outcome->problem, "no answer to 1 try") << row.name << ": " << address;
      } else {
        EXPECT_EQ(outcome->result, Result::kAnswered) << row.name << ": " << address << ": " << outcome->problem;
      }
    }
    std::set<std::uint16_t> named;
    for (const auto* devices : {&silent, &answering}) {
      for (const auto& [address, device] : *devices) {
        const std::vector<FakeDevice::Request> requests = device->Requests();
        EXPECT_EQ(requests.size(), devices == &silent ? 10u : 6u) << row.name << ": " << address;
        for (const FakeDevice::Request& request : requests) {
          EXPECT_EQ(request.payload, QueryRequest(request.sender.port())) << row.name << ": " << address;
          EXPECT_GE(request.sender.port(), 40000) << row.name << ": " << address;
          EXPECT_LE(request.sender.port(), 40039) << row.name << ": " << address;
          named.insert(request.sender.port());
        }
      }
    }
    if (row.takesFreedPorts) {
      EXPECT_TRUE(std::any_of(heldPorts.begin(), heldPorts.end(), [&](std::uint16_t port) { return named.contains(port); }))
          << row.name << ": no port that was freed was taken";
    }
    const std::string& reports = engine.AllReports();
    const std::string said = "for a reply port: the system has no port left to give (its ephemeral ports are all in use), and a "
                             "port rests 500 ms after a request that went unanswered";
    const auto first = reports.find(said);
    EXPECT_NE(first, std::string::npos) << row.name << ": " << reports;
    EXPECT_EQ(reports.find(said, first + 1), std::string::npos) << row.name << ": said more than once\n" << reports;
    EXPECT_EQ(reports.find("none free"), std::string::npos) << row.name << ": " << reports;
  }
}

struct RefusedDevice {
  const char* device;
  Result result;
  const char* problem;
};

// A device is one host: nothing goes to an address that reaches many or none, typed or resolved.
TEST(Engine, RefusesDevicesThatAreNoOneHostAndSendsThemNothing) {
  std::ofstream("/etc/hosts", std::ios::app) << "224.0.0.1 every-host\n255.255.255.255 everyone\n127.0.0.1 here\n"
                                               << "10.71.0.255 lan-broadcast\n";
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  FakeDevice device;
  EngineUnderTest engine;
  const RefusedDevice cases[] = {
      {"224.0.0.1", Result::kInvalid, "a multicast address reaches a group of devices"},
      {"255.255.255.255", Result::kInvalid, "the limited broadcast address"},
      {"0.0.0.0", Result::kInvalid, "0.0.0.0/8"},
      {"240.1.2.3", Result::kInvalid, "240.0.0.0/4"},
      {"0177.0.0.1", Result::kInvalid, "is neither an IPv4 address in dotted decimal nor a host name"},
      {"", Result::kInvalid, "no device address given"},
      {"every-host", Result::kInvalid, "every-host resolves to 224.0.0.1: a multicast address"},
      {"everyone", Result::kInvalid, "everyone resolves to 255.255.255.255"},
      {"10.71.0.255", Result::kInvalid, "10.71.0.255 is the broadcast address of the network on this host's card v-lan1"},
      {"10.71.0.0", Result::kInvalid, "10.71.0.0 is the address of the network on this host's card v-lan1: no one device has it"},
      {"lan-broadcast", Result::kInvalid, "lan-broadcast resolves to 10.71.0.255 is the broadcast address"},
      {"nowhere.invalid", Result::kUnreachable, "nowhere.invalid: "},
  };
  for (const RefusedDevice& row : cases) {
    engine.Query(row.device);
    const auto outcome = engine.NextOutcome();
    ASSERT_TRUE(outcome.has_value()) << row.device;
    EXPECT_EQ(outcome->result, row.result) << row.device;
    EXPECT_NE(outcome->problem.find(row.problem), std::string::npos) << row.device << ": " << outcome->problem;
    EXPECT_EQ(outcome->address, "") << row.device;
  }
  engine.Query("here");
  EXPECT_TRUE(device.Receive().has_value()) << "a name that resolves to one host is asked";
}

TEST(Engine, RefusesARequestThatADeviceCouldNotRead) {
  FakeDevice device;
  EngineUnderTest engine;
  engine.Configure("127.0.0.1", {std::string(1000, 'e'), 0, true});
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, Result::kInvalid);
  EXPECT_NE(outcome->problem.find("a device reads 1024 at most"), std::string::npos) << outcome->problem;
  EXPECT_FALSE(device.Receive(100ms).has_value());
}

// A name server that never answers holds up neither other requests nor the end of the engine.
TEST(Engine, ASilentNameServerHoldsUpNothingElse) {
  const SilentNameServer silent;
  FakeDevice device;
  auto engine = std::make_unique<EngineUnderTest>();
  engine->Query("plant-switch.example");
  engine->Query("127.0.0.1");
  const auto query = device.Receive();
  ASSERT_TRUE(query.has_value()) << "the request after the name waited for it";
  device.Answer(*query, kPorts);
  const auto outcome = engine->NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->address, "127.0.0.1");
  EXPECT_FALSE(engine->NextOutcome(300ms).has_value()) << "the name server was not silent";

  const auto stopping = std::chrono::steady_clock::now();
  engine.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s) << "the end waited for the name server";
}

// Look-ups nobody wants any more, under way at a silent name server or waiting for their turn,
// hold up no name asked for later.
TEST(Engine, AbandonedNamesHoldUpNoLaterName) {
  const SilentNameServer silent;
  std::ofstream("/etc/hosts", std::ios::app) << "127.0.0.1 in-the-hosts-file\n";
  FakeDevice device;
  EngineUnderTest engine;
  std::vector<RequestId> abandoned;
  for (int i = 0; i < 40; ++i) abandoned.push_back(engine.Query("silent-" + std::to_string(i) + ".example"));
  std::this_thread::sleep_for(100ms);
  for (const RequestId id : abandoned) engine->Cancel(id);
  const auto asked = std::chrono::steady_clock::now();
  engine.Query("in-the-hosts-file");
  const auto query = device.Receive(5000ms);
  ASSERT_TRUE(query.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the name waited behind names nobody wanted";
}

TEST(Engine, FindsDevicesWithTheCardAndAddressTheyAnsweredOn) {
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  const EmulatorProcess remote({}, "lan1");
  EngineUnderTest engine;
  engine->Search();
  for (int i = 0; i < 300 && engine.Found().empty(); ++i) std::this_thread::sleep_for(10ms);
  const std::vector<FoundDevice> found = engine.Found();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, "10.71.0.2");
  EXPECT_EQ(found[0].source, "10.71.0.2");
  EXPECT_EQ(found[0].card, "v-lan1");
  EXPECT_EQ(found[0].localAddress, "10.71.0.1");
}

TEST(Engine, AnnouncementsOfNoOneHostAreReportedAndNotFound) {
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  EngineUnderTest engine;
  const std::uint16_t port = *engine->DiscoveryPort();
  for (const char* announced : {"224.0.0.9", "255.255.255.255", "0.0.0.0", "10.71.0.255", "plant-switch", "10.9.9.9"}) {
    SendDatagram("127.0.0.1", "127.0.0.1", port, Written(DiscoveryAnswer(announced)));
  }
  for (int i = 0; i < 300 && engine.Found().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  const std::vector<FoundDevice> found = engine.Found();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].address, "plant-switch");
  EXPECT_EQ(found[1].address, "10.9.9.9");
  EXPECT_EQ(found[1].source, "127.0.0.1");
  EXPECT_EQ(found[1].card, "lo");
  EXPECT_EQ(found[1].localAddress, "127.0.0.1");
  EXPECT_TRUE(engine.Reported("not listed: 224.0.0.9: a multicast address")) << engine.ReportsSoFar();
  EXPECT_TRUE(engine.Reported("discovery answer from 127.0.0.1: not one device: 3 more")) << engine.ReportsSoFar();
}

// A receive that fails for a reason of the socket's, not of one datagram's, is reported, and the
// receiver goes on: once bound, the listener never stops on its own.
TEST(Engine, AReceiverGoesOnAfterAReceiveFails) {
  std::atomic<int> failuresLeft = 3;
  EngineOptions options;
  options.receive = [&](NativeSocket fd, DatagramBatch& batch) {
    if (failuresLeft-- > 0) return std::error_code(ENOMEM, std::generic_category());
    return batch.ReceiveFrom(fd);
  };
  EngineUnderTest engine(std::move(options));
  SendDatagram("127.0.0.1", "127.0.0.1", *engine->DiscoveryPort(), Written(DiscoveryAnswer("10.9.9.1")));
  ASSERT_TRUE(engine.Reported("receive failed: Cannot allocate memory; trying again")) << engine.ReportsSoFar();
  for (int i = 0; i < 100 && engine.Found().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(engine.Found().size(), 1u) << "the listener stopped";
  EXPECT_EQ(engine.Found()[0].address, "10.9.9.1");
}

// Reply sockets hand over every datagram that comes to them, however many wait at one when the
// loop looks, with the socket and sender it has; a socket closed hands over nothing more, not even
// what waited at it; one opened again under its number hands over only what comes to it.
TEST(Engine, ReplySocketsHandOverEveryDatagramOfTheirOwnAndNoMore) {
  asio::io_context io;
  std::vector<std::pair<DatagramSockets::Id, std::string>> handed;
  std::uint16_t senderPort = 0;
  DatagramSockets sockets(
      io,
      [&](DatagramSockets::Id id, const Datagram& datagram) {
        handed.emplace_back(id, datagram.oversized ? std::string("oversized") : std::string(datagram.payload));
        senderPort = datagram.sender.port();
      },
      [](DatagramSockets::Id, const std::error_code& error) { ADD_FAILURE() << error.message(); });
  std::vector<std::uint16_t> ports;
  for (DatagramSockets::Id id = 0; id < 3; ++id) ports.push_back(sockets.Open(id, 0));
  asio::ip::udp::socket sender(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const auto send = [&](std::size_t socket, const std::string& payload) {
    sender.send_to(asio::buffer(payload), asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), ports[socket]));
  };
  const auto runUntil = [&](std::size_t count) {
    for (int i = 0; i < 200 && handed.size() < count; ++i) io.run_for(5ms);
    io.run_for(20ms);  // and nothing more comes
  };
  for (const char* payload : {"a", "b", "c", "d", "e"}) send(1, payload);
  send(0, "f");
  send(2, std::string(kMaxMessageBytes + 1, 'x'));
  runUntil(7);
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, (std::vector<std::pair<DatagramSockets::Id, std::string>>{
                        {0, "f"}, {1, "a"}, {1, "b"}, {1, "c"}, {1, "d"}, {1, "e"}, {2, "oversized"}}));
  EXPECT_EQ(senderPort, sender.local_endpoint().port());

  handed.clear();
  send(0, "waited");
  std::this_thread::sleep_for(20ms);
  sockets.Close(0);
  EXPECT_FALSE(sockets.IsOpen(0));
  ports[0] = sockets.Open(0, 0);
  send(0, "g");
  runUntil(1);
  EXPECT_EQ(handed, (std::vector<std::pair<DatagramSockets::Id, std::string>>{{0, "g"}}));
}

// ---- search datagrams the system will not take

// Refusals of search datagrams by the last byte of their source or destination address: how many
// tries each refuses, and with what error; every try is counted.
class Refusals {
 public:
  struct Refusal {
    int tries;
    std::error_code error;
  };
  explicit Refusals(std::map<int, Refusal> byLastByte) : byLastByte(std::move(byLastByte)) {}

  std::error_code Refuse(std::uint32_t address) {
    const std::lock_guard lock(mutex);
    const int last = static_cast<int>(address & 0xff);
    const int tried = tries[last]++;
    const auto refusal = byLastByte.find(last);
    return refusal != byLastByte.end() && tried < refusal->second.tries ? refusal->second.error : std::error_code();
  }
  int Tries(int lastByte) {
    const std::lock_guard lock(mutex);
    return tries[lastByte];
  }

 private:
  const std::map<int, Refusal> byLastByte;
  std::mutex mutex;
  std::map<int, int> tries;
};

const std::error_code kNoBuffers(ENOBUFS, std::generic_category());  // as the system call says it
const std::error_code kTryAgain(EAGAIN, std::generic_category());

// A datagram the system refuses for now goes again, and the sweep waits behind it: every address
// still gets its datagram, in order. One that cannot go at all, or is still refused after a few
// seconds, is reported and listed as unsent; the sweep goes on behind it.
TEST(Engine, ASweepSendsWhatIsRefusedForNowLaterAndListsWhatCannotGo) {
  TestNetwork network;
  network.AddLocalRange("10.86.0.0/16");
  const EmulatorProcess emulator;
  Refusals refusals({
      {3, {3, kNoBuffers}},
      {5, {40, asio::error::would_block}},  // as Asio says it
      {7, {INT_MAX, std::error_code(EACCES, std::generic_category())}},
      {9, {INT_MAX, kTryAgain}},
  });
  EngineOptions options;
  options.refuseSend = [&](std::uint32_t, std::uint32_t destination) { return refusals.Refuse(destination); };
  EngineUnderTest engine(std::move(options));
  const std::uint32_t first = asio::ip::make_address_v4("10.86.0.1").to_uint();
  std::promise<SweepState> finished;
  engine->Sweep({{first, first + 11}}, 1000, [&](const SweepState& state) {
    if (state.finished) finished.set_value(state);
  });
  std::future<SweepState> ended = finished.get_future();
  ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
  const SweepState state = ended.get();

  std::vector<std::string> expected;
  for (int last = 1; last <= 12; ++last) {
    if (last != 7 && last != 9) expected.push_back("10.86.0." + std::to_string(last));
  }
  for (int i = 0; i < 200 && emulator.LogLines().size() < expected.size(); ++i) std::this_thread::sleep_for(10ms);
  std::vector<std::string> destinations;
  for (const std::string& line : emulator.LogLines()) {
    std::istringstream words(line);
    std::string port, sender, destination;
    words >> port >> sender >> destination;
    destinations.push_back(destination);
  }
  EXPECT_EQ(destinations, expected);
  EXPECT_EQ(state.done, 12u);
  ASSERT_EQ(state.unsent.size(), 2u);
  EXPECT_EQ(asio::ip::address_v4(state.unsent[0].first).to_string() + "-" + asio::ip::address_v4(state.unsent[0].last).to_string(),
            "10.86.0.7-10.86.0.7");
  EXPECT_EQ(asio::ip::address_v4(state.unsent[1].first).to_string() + "-" + asio::ip::address_v4(state.unsent[1].last).to_string(),
            "10.86.0.9-10.86.0.9");
  EXPECT_EQ(refusals.Tries(3), 4);
  EXPECT_EQ(refusals.Tries(5), 41);
  EXPECT_EQ(refusals.Tries(7), 1) << "an error that is no refusal for now is not tried again";
  EXPECT_GT(refusals.Tries(9), 100) << "given up too soon";
  EXPECT_EQ(refusals.Tries(10), 1);
  EXPECT_TRUE(engine.Reported("find: 10.86.0.7: Permission denied; the search goes on\n")) << engine.ReportsSoFar();
  EXPECT_TRUE(std::regex_search(engine.AllReports(), std::regex("find: 10\\.86\\.0\\.9: Resource temporarily unavailable for [5-9]\\d{3} ms, "
                                                                "given up; the search goes on\n")))
      << engine.ReportsSoFar();
  EXPECT_EQ(engine.ReportsSoFar().find("10.86.0.3"), std::string::npos) << engine.ReportsSoFar();
}

// A broadcast that the system refuses for now goes a moment later. One that cannot go is reported;
// from a card's address it is listed as unsearched, from an address of the host's name that is on
// no card that broadcasts it is not: that is no network left unsearched.
TEST(Engine, ABroadcastRefusedForNowGoesLaterAndACardsThatCannotGoIsListed) {
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  const EmulatorProcess remote({}, "lan1");
  const std::error_code unreachable(ENETUNREACH, std::generic_category());
  const struct {
    const char* name;
    std::map<int, Refusals::Refusal> refusals;  // by the source's last byte
    std::vector<std::string> unsearched;
    std::string reported;  // "" for nothing
  } cases[] = {
      {"refused for now from the card", {{1, {30, kNoBuffers}}}, {}, ""},
      {"cannot go from the card", {{1, {INT_MAX, unreachable}}}, {"10.71.0.1"},
       "obrindel: find from 10.71.0.1: send from 10.71.0.1 to 255.255.255.255: Network is unreachable\n"},
      {"cannot go from the host's name's address", {{1, {2, kTryAgain}}, {91, {INT_MAX, unreachable}}}, {},
       "obrindel: find from 127.0.0.91: send from 127.0.0.91 to 255.255.255.255: Network is unreachable\n"},
  };
  for (const auto& row : cases) {
    Refusals refusals(row.refusals);
    EngineOptions options;
    options.hostAddresses = {"127.0.0.91"};
    options.refuseSend = [&](std::uint32_t source, std::uint32_t) { return refusals.Refuse(source); };
    EngineUnderTest engine(std::move(options));
    std::promise<std::vector<std::string>> sent;
    engine->Search([&](const std::vector<std::string>& unsearched) { sent.set_value(unsearched); });
    std::future<std::vector<std::string>> ended = sent.get_future();
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << row.name;
    EXPECT_EQ(ended.get(), row.unsearched) << row.name;
    for (int i = 0; i < 100 && engine.Found().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(engine.Found().size(), row.unsearched.empty() ? 1u : 0u) << row.name;
    EXPECT_EQ(engine.AllReports(), row.reported) << row.name;
  }
}

}  // namespace
}  // namespace obrindel::testing
