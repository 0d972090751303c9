// The device engine on its own, without a window: which answers it takes, time-outs and retries,
// names, searches and a receive that fails, over real sockets in the test's own namespace.
#include "emulator/DeviceMessages.h"
#include "engine/DeviceEngine.h"
#include "engine/Reporter.h"
#include "net/DatagramBatch.h"
#include "net/MessageWriter.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/Pipe.h"
#include "tests/support/TestNetwork.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;
using emulator::ConfigAnswer;
using emulator::DiscoveryAnswer;
using emulator::PortEntry;
using emulator::QueryAnswer;
using Result = RequestOutcome::Result;

// An engine whose reports go to a pipe, and whose handlers keep what it hears for the test.
class EngineUnderTest {
 public:
  explicit EngineUnderTest(EngineOptions options = {})
      : reports("obrindel", errors.WriteEnd(), output.WriteEnd()), engine(reports, Handlers(), std::move(options)) {
    engine.Start();
  }

  DeviceEngine& operator*() { return engine; }
  DeviceEngine* operator->() { return &engine; }

  RequestId Query(const std::string& device, RequestTiming timing = {}) {
    return engine.Send({device, RequestKind::kQuery, {}, timing});
  }
  RequestId Configure(const std::string& device, PortSetting setting = {"eth0", 1, true}) {
    return engine.Send({device, RequestKind::kConfiguration, std::move(setting), {}});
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
  DeviceEngine engine;  // last: its thread calls into the members above
};

std::string Written(const nlohmann::ordered_json& message) { return WriteMessage(message); }

const std::string kPorts = Written(QueryAnswer({PortEntry("eth0", 1, true), PortEntry("wlan0", 2)}));

// What a device played by the test does after it gets a query, and what the engine then makes of it.
struct AnswerCase {
  const char* name;
  std::function<void(FakeDevice& device, FakeDevice& other, const FakeDevice::Request& query, std::uint16_t port)> devicesDo;
  bool taken;
};

TEST(Engine, TakesOnlyTheAnswerToTheRequestFromTheDeviceAsked) {
  FakeDevice device("127.0.0.1");
  FakeDevice other("127.0.0.2");
  EngineUnderTest engine;
  const std::uint16_t port = *engine->ReplyPort();
  const AnswerCase cases[] = {
      {"the answer", [](auto& d, auto&, auto& q, auto p) { d.Answer(q, p, kPorts); }, true},
      {"from another device", [](auto&, auto& o, auto& q, auto p) { o.Answer(q, p, kPorts); }, false},
      {"from the device's address, another port", [](auto&, auto& o, auto& q, auto p) { o.Answer(q, p, kPorts, "127.0.0.1"); }, true},
      {"a configuration's answer", [](auto& d, auto&, auto& q, auto p) { d.Answer(q, p, Written(ConfigAnswer(200, "ok"))); }, false},
      {"an answer that cannot be read",
       [](auto& d, auto&, auto& q, auto p) { d.Answer(q, p, R"({"method": "GET", "netIfConfig": [{"name": "eth0"}]})"); }, false},
      {"neither GET nor POST", [](auto& d, auto&, auto& q, auto p) { d.Answer(q, p, R"({"method": "PUT", "netIfConfig": []})"); }, false},
  };
  for (const AnswerCase& row : cases) {
    const RequestId id = engine.Query("127.0.0.1");
    const auto query = device.Receive();
    ASSERT_TRUE(query.has_value()) << row.name;
    EXPECT_EQ(query->payload, QueryRequest(port)) << row.name;
    row.devicesDo(device, other, *query, port);
    const auto outcome = engine.NextOutcome(row.taken ? 3000ms : 200ms);
    ASSERT_EQ(outcome.has_value(), row.taken) << row.name << ": " << engine.ReportsSoFar();
    if (!row.taken) {
      // Still waiting: the device's own answer is taken after all.
      device.Answer(*query, port, kPorts);
      ASSERT_TRUE(engine.NextOutcome().has_value()) << row.name << ": the request stopped waiting";
      continue;
    }
    EXPECT_EQ(outcome->id, id) << row.name;
    EXPECT_EQ(outcome->result, Result::kAnswered) << row.name;
    EXPECT_EQ(outcome->address, "127.0.0.1") << row.name;
    EXPECT_EQ(outcome->ports.names, (std::vector<std::string>{"eth0", "wlan0"})) << row.name;
    EXPECT_EQ(outcome->ports.ports.at("eth0").hardwareChecksum, true) << row.name;
  }
}

TEST(Engine, TakesAnAnswerOnceAndReportsWhatNoRequestWaitsFor) {
  FakeDevice device;
  EngineUnderTest engine;
  const std::uint16_t port = *engine->ReplyPort();
  engine.Configure("127.0.0.1", {"eth1", 2, false});
  const auto configuration = device.Receive();
  ASSERT_TRUE(configuration.has_value());
  EXPECT_EQ(configuration->payload, ConfigRequest("eth1", 2, false, port));
  device.Answer(*configuration, port, Written(ConfigAnswer(503, "busy")));
  device.Answer(*configuration, port, Written(ConfigAnswer(200, "ok")));  // repeated, or sent once more
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->verdict.success);
  EXPECT_EQ(outcome->verdict.message, "busy");
  EXPECT_TRUE(engine.Reported("dropped: no configuration to 127.0.0.1 waits for an answer")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(200ms).has_value()) << "an answer was taken twice";
}

TEST(Engine, TriesAgainAfterEachTimeOutAndReportsALateAnswer) {
  FakeDevice device;
  EngineUnderTest engine;
  const std::uint16_t port = *engine->ReplyPort();
  engine.Query("127.0.0.1", {100ms, 2});
  std::vector<FakeDevice::Request> tries;
  while (const auto request = device.Receive(500ms)) tries.push_back(*request);
  ASSERT_EQ(tries.size(), 3u) << "one try and two retries";
  for (const auto& request : tries) EXPECT_EQ(request.payload, QueryRequest(port));
  const auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, Result::kNoAnswer);
  EXPECT_EQ(outcome->tries, 3);
  EXPECT_GE(outcome->elapsed, 300ms);

  device.Answer(tries.front(), port, kPorts);
  EXPECT_TRUE(engine.Reported("dropped: no query to 127.0.0.1 waits for an answer (it is late")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(200ms).has_value()) << "a late answer was taken";
}

// A device's requests name reply ports in turn: the answer to a request that timed out, coming
// late, is not taken for the next request to the same device, even one of the same kind.
TEST(Engine, ALateAnswerIsNotTakenForTheNextRequestToTheSameDevice) {
  FakeDevice device;
  EngineOptions options;
  options.replyReceivers = 2;
  EngineUnderTest engine(std::move(options));
  const std::vector<std::uint16_t> ports = engine->ReplyPorts();
  ASSERT_EQ(ports.size(), 2u);
  engine->Send({"127.0.0.1", RequestKind::kConfiguration, {"bogus", 1, true}, {100ms, 0}});
  const auto first = device.Receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->payload, ConfigRequest("bogus", 1, true, ports[0]));
  auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_EQ(outcome->result, Result::kNoAnswer);

  engine.Configure("127.0.0.1", {"eth2", 0, false});
  const auto next = device.Receive();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->payload, ConfigRequest("eth2", 0, false, ports[1])) << "the next request names the other port";
  device.Answer(*first, ports[0], Written(ConfigAnswer(200, "ok")));  // the late verdict on "bogus"
  EXPECT_TRUE(engine.Reported("dropped: no configuration to 127.0.0.1 waits")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(200ms).has_value()) << "a late answer was taken for the next request";
  device.Answer(*next, ports[1], Written(ConfigAnswer(503, "busy")));
  outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->verdict.success);
  EXPECT_EQ(outcome->verdict.message, "busy");
}

TEST(Engine, ARetryThatIsAnsweredEndsTheRequest) {
  FakeDevice device;
  EngineUnderTest engine;
  engine.Query("127.0.0.1", {100ms, 2});
  ASSERT_TRUE(device.Receive().has_value());  // the first try goes unanswered
  const auto retry = device.Receive();
  ASSERT_TRUE(retry.has_value());
  device.Answer(*retry, *engine->ReplyPort(), kPorts);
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
  device.Answer(*query, *engine->ReplyPort(), kPorts);
  EXPECT_TRUE(engine.Reported("dropped: no query to 127.0.0.1 waits")) << engine.ReportsSoFar();
  EXPECT_FALSE(engine.NextOutcome(100ms).has_value());
}

TEST(Engine, ALaterRequestToTheSameDeviceTakesThePlaceOfTheOneBefore) {
  FakeDevice device;
  EngineUnderTest engine;
  const RequestId first = engine.Query("127.0.0.1");
  const RequestId second = engine.Configure("127.0.0.1");
  auto outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->id, first);
  EXPECT_EQ(outcome->result, Result::kReplaced);
  ASSERT_TRUE(device.Receive().has_value());
  const auto configuration = device.Receive();
  ASSERT_TRUE(configuration.has_value());
  device.Answer(*configuration, *engine->ReplyPort(), Written(ConfigAnswer(200, "ok")));
  outcome = engine.NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->id, second);
  EXPECT_TRUE(outcome->verdict.success);
}

struct RefusedDevice {
  const char* device;
  Result result;
  const char* problem;
};

// A device is one host: nothing goes to an address that reaches many or none, typed or resolved.
TEST(Engine, RefusesDevicesThatAreNoOneHostAndSendsThemNothing) {
  std::ofstream("/etc/hosts", std::ios::app) << "224.0.0.1 every-host\n255.255.255.255 everyone\n127.0.0.1 here\n";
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
  device.Answer(*query, *(*engine)->ReplyPort(), kPorts);
  const auto outcome = engine->NextOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->address, "127.0.0.1");
  EXPECT_FALSE(engine->NextOutcome(300ms).has_value()) << "the name server was not silent";

  const auto stopping = std::chrono::steady_clock::now();
  engine.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s) << "the end waited for the name server";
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
  EXPECT_EQ(found[0].card, "v-lan1");
  EXPECT_EQ(found[0].localAddress, "10.71.0.1");
}

TEST(Engine, AnnouncementsOfNoOneHostAreReportedAndNotFound) {
  EngineUnderTest engine;
  const std::uint16_t port = *engine->DiscoveryPort();
  for (const char* announced : {"224.0.0.9", "255.255.255.255", "0.0.0.0", "plant-switch", "10.9.9.9"}) {
    SendDatagram("127.0.0.1", "127.0.0.1", port, Written(DiscoveryAnswer(announced)));
  }
  for (int i = 0; i < 300 && engine.Found().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  const std::vector<FoundDevice> found = engine.Found();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].address, "plant-switch");
  EXPECT_EQ(found[1].address, "10.9.9.9");
  EXPECT_EQ(found[1].card, "lo");
  EXPECT_EQ(found[1].localAddress, "127.0.0.1");
  EXPECT_TRUE(engine.Reported("not listed: 224.0.0.9: a multicast address")) << engine.ReportsSoFar();
  EXPECT_TRUE(engine.Reported("discovery answer: not one device: 2 more")) << engine.ReportsSoFar();
}

// A receive that fails for a reason of the socket's, not of one datagram's, is reported, and the
// receiver goes on: once bound, the listener never stops on its own.
TEST(Engine, AReceiverGoesOnAfterAReceiveFails) {
  std::atomic<int> failuresLeft = 3;
  EngineOptions options;
  options.receive = [&](int fd, DatagramBatch& batch) {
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

}  // namespace
}  // namespace obrindel::testing
