// The emulated devices as plain data: a port table, what a configuration changes and what it
// refuses, and the many devices with their rules for answering.
#include "emulator/DeviceFleet.h"
#include "emulator/DeviceTable.h"
#include "net/MessageReader.h"
#include "net/MessageWriter.h"
#include "net/Requests.h"

#include <gtest/gtest.h>
#include <map>
#include <utility>
#include <vector>

namespace obrindel::emulator {
namespace {

using nlohmann::json;

// Every value is taken as json, not as a string or int, so a case can put a wrong type in its
// place, such as mode "1" or checksum "on".
json Setting(const json& name, const json& mode, const json& checksum = true) {
  return {{"hardwareChecksum", checksum}, {"ipMode", 0}, {"name", name}, {"mode", mode}};
}

// json::array makes a one-element list whatever the setting holds. The tests hand this straight to
// Configure, so nothing is sent to port 1.
json Post(const json& setting) { return {{"netIfConfig", json::array({setting})}, {"method", "POST"}, {"port", 1}}; }

TEST(DeviceTable, AppliesAKnownPortAndModeAndReportsTheChangeOnQuery) {
  DeviceTable table;
  EXPECT_EQ(WriteMessage(table.Configure(Post(Setting("eth1", 2)))),
            R"({"method": "POST", "code": 200, "msg": "ok"})");
  const auto ports = table.QueryAnswer()["netIfConfig"];
  // ASSERT, not EXPECT: the lines below index into the array, which must not happen when entries
  // are missing.
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[1]["name"], "eth1");
  EXPECT_EQ(ports[1]["mode"], 2);
  EXPECT_EQ(ports[1]["hardwareChecksum"], true);
  // Only the named port may change: eth0 still has mode 0. Comparing text rather than values also
  // pins the order of the members.
  EXPECT_EQ(WriteMessage(ports[0]),
            R"({"name": "eth0", "mode": 0, "ipMode": 0, "ip": "192.0.2.10", "nwMask": "255.255.255.0", )"
            R"("gateway": "192.0.2.1", "hardwareChecksum": true})");
}

TEST(DeviceTable, RefusesWhatItCannotApplyAndChangesNothing) {
  // Each request breaks one thing and is otherwise in order, so the expected msg shows which check
  // caught it.
  const struct {
    const char* name;
    json request;
    const char* msg;
  } cases[] = {
      {"unknown port", Post(Setting("eth7", 1)), "unknown port \"eth7\""},
      {"mode -1", Post(Setting("eth0", -1)), "bad mode"},
      {"mode 3", Post(Setting("eth0", 3)), "bad mode"},
      {"mode as text", Post(Setting("eth0", "1")), "bad mode"},
      {"checksum as text", Post(Setting("eth0", 1, "on")), "bad hardwareChecksum"},
      {"no settings", json{{"method", "POST"}}, "no port settings"},
  };
  for (const auto& row : cases) {
    // A new table for each row, so that a change let through by one case cannot affect the next.
    DeviceTable table;
    const auto before = table.QueryAnswer();
    const auto answer = table.Configure(row.request);
    EXPECT_EQ(answer["code"], 400) << row.name;
    EXPECT_EQ(answer["msg"], row.msg) << row.name;
    // The whole answer is compared, which also catches a half-applied setting: "checksum as text"
    // carries the valid mode 1, and eth0 starts at mode 0, so a mode stored before the checksum is
    // checked would show here.
    EXPECT_EQ(table.QueryAnswer(), before) << row.name;
  }
}

TEST(DeviceTable, TakesATableFromJson) {
  // The member "vendor", which the default entries do not have, must come back with the rest.
  const auto ports = nlohmann::ordered_json::parse(R"([{"name": "p1", "mode": 1, "vendor": "x"}])");
  EXPECT_EQ(DeviceTable(ports).QueryAnswer()["netIfConfig"], ports);
  // Refused at construction: first an object where a list of ports is needed, then an entry
  // without a name.
  EXPECT_THROW(DeviceTable(nlohmann::ordered_json::parse(R"({"name": "p1"})")), std::runtime_error);
  EXPECT_THROW(DeviceTable(nlohmann::ordered_json::parse(R"([{"mode": 1}])")), std::runtime_error);
}

using Fate = Reply::Fate;
using std::chrono::milliseconds;

// The test of the unanswered share counts upwards from this address to make its devices.
const asio::ip::address_v4 kA = asio::ip::make_address_v4("10.80.0.1");
const asio::ip::address_v4 kB = asio::ip::make_address_v4("10.80.0.2");
const asio::ip::address_v4 kC = asio::ip::make_address_v4("10.80.0.3");
constexpr std::uint16_t kReplyPort = 5000;

std::string Query() { return QueryRequest(kReplyPort); }
std::string SetEth1(int mode) { return ConfigRequest("eth1", mode, true, kReplyPort); }

// The mode that `device` reports for eth1 when queried now.
json Eth1Mode(DeviceFleet& fleet, const asio::ip::address_v4& device) {
  // This is a request like any other: it uses up a turn of ignoreFirst and makes the device if it
  // is new. The text returned when no answer comes equals no mode number, so the caller's
  // comparison fails instead of an empty answer being parsed.
  const Reply reply = fleet.Handle(device, Query());
  if (reply.fate != Fate::kAnswered) return "unanswered";
  return ReadMessage(reply.answer)["netIfConfig"][1]["mode"];
}

TEST(DeviceFleet, EachAddressIsADeviceWithItsOwnTable) {
  DeviceFleet fleet(DeviceTable(), {});
  const Reply applied = fleet.Handle(kA, SetEth1(2));
  EXPECT_EQ(applied.fate, Fate::kAnswered);
  EXPECT_EQ(applied.answer, R"({"method": "POST", "code": 200, "msg": "ok"})");
  EXPECT_EQ(applied.replyPort, kReplyPort);
  // A gets 2 and B gets 0, both different from the initial 1, so a table shared between devices
  // would fail at least one check below.
  fleet.Handle(kB, SetEth1(0));

  EXPECT_EQ(Eth1Mode(fleet, kA), 2);
  EXPECT_EQ(Eth1Mode(fleet, kB), 0);
  EXPECT_EQ(Eth1Mode(fleet, kC), 1) << "a device never configured keeps the initial table";
  EXPECT_EQ(fleet.Handle(kC, Query()).answer, WriteMessage(DeviceTable().QueryAnswer()));
  // C counts too, though it was only ever queried.
  EXPECT_EQ(fleet.DeviceCount(), 3u);
}

TEST(DeviceFleet, ARefusingDeviceGivesItsReasonAndChangesNothing) {
  ServiceRules rules;
  rules.refuse = {kA};
  rules.refuseMsg = "port locked";
  // A is under both rules and must answer 403, not 500: a device's own refusal goes before the
  // general code.
  rules.postCode = 500;  // for every other device
  rules.postMsg = "busy";
  DeviceFleet fleet(DeviceTable(), rules);

  EXPECT_EQ(fleet.Handle(kA, SetEth1(2)).answer, R"({"method": "POST", "code": 403, "msg": "port locked"})");
  EXPECT_EQ(fleet.Handle(kB, SetEth1(2)).answer, R"({"method": "POST", "code": 500, "msg": "busy"})");
  // Both rules touch configurations only. Queries are still answered, and 1 is the initial mode.
  EXPECT_EQ(Eth1Mode(fleet, kA), 1);
  EXPECT_EQ(Eth1Mode(fleet, kB), 1);
}

TEST(DeviceFleet, DecidesWhichRequestsGoUnanswered) {
  // Starts from the default rules, so each row states only what it changes.
  const auto rules = [](auto change) {
    ServiceRules chosen;
    change(chosen);
    return chosen;
  };
  const struct {
    const char* name;
    ServiceRules rules;
    std::vector<Fate> fates;  // of four queries to device A in a row
  } cases[] = {
      {"no rule", {}, {Fate::kAnswered, Fate::kAnswered, Fate::kAnswered, Fate::kAnswered}},
      {"ignore the first two", rules([](auto& r) { r.ignoreFirst = 2; }),
       {Fate::kIgnoredFirst, Fate::kIgnoredFirst, Fate::kAnswered, Fate::kAnswered}},
      {"A silent", rules([](auto& r) { r.silent = {kA}; }),
       {Fate::kSilent, Fate::kSilent, Fate::kSilent, Fate::kSilent}},
      {"another device silent", rules([](auto& r) { r.silent = {kB}; }),
       {Fate::kAnswered, Fate::kAnswered, Fate::kAnswered, Fate::kAnswered}},
      {"share 1", rules([](auto& r) { r.unansweredShare = 1; }),
       {Fate::kLost, Fate::kLost, Fate::kLost, Fate::kLost}},
      {"ignore the first, then share 1", rules([](auto& r) {
         // With share 1 the first request would be lost as well; that it counts as ignored shows
         // that ignoreFirst is looked at first.
         r.ignoreFirst = 1;
         r.unansweredShare = 1;
       }),
       {Fate::kIgnoredFirst, Fate::kLost, Fate::kLost, Fate::kLost}},
  };
  for (const auto& row : cases) {
    // A new fleet for each row, because the number of requests a device has had carries over from
    // one call to the next.
    DeviceFleet fleet(DeviceTable(), row.rules);
    std::vector<Fate> fates;
    for (int i = 0; i < 4; ++i) fates.push_back(fleet.Handle(kA, Query()).fate);
    EXPECT_EQ(fates, row.fates) << row.name;
  }
}

TEST(DeviceFleet, AnUnansweredConfigurationChangesNothing) {
  ServiceRules rules;
  rules.ignoreFirst = 1;
  DeviceFleet fleet(DeviceTable(), rules);
  EXPECT_EQ(fleet.Handle(kA, SetEth1(2)).fate, Fate::kIgnoredFirst);
  // The configuration used up the one ignored request, so this query, the second, is answered.
  EXPECT_EQ(Eth1Mode(fleet, kA), 1);
}

// A draw may depend on the seed, the device and the number of its request, but not on how requests
// to different devices interleave.
TEST(DeviceFleet, TheUnansweredShareIsDrawnTheSameWhateverTheOrderOfAsking) {
  constexpr int kDevices = 200;
  constexpr int kRequests = 10;
  const auto device = [](int i) { return asio::ip::address_v4(kA.to_uint() + static_cast<std::uint32_t>(i)); };
  // Which requests went unanswered, asking device by device or round by round.
  const auto lost = [&](std::uint64_t seed, bool deviceByDevice) {
    ServiceRules rules;
    rules.unansweredShare = 0.3;
    rules.seed = seed;
    DeviceFleet fleet(DeviceTable(), rules);
    std::map<std::pair<int, int>, bool> drawn;
    for (int outer = 0; outer < (deviceByDevice ? kDevices : kRequests); ++outer) {
      for (int inner = 0; inner < (deviceByDevice ? kRequests : kDevices); ++inner) {
        // Whichever loop is outside, i is the device and n the number of its request, so both
        // orders fill the same keys and the maps can be compared.
        const int i = deviceByDevice ? outer : inner;
        const int n = deviceByDevice ? inner : outer;
        drawn[{i, n}] = fleet.Handle(device(i), Query()).fate == Fate::kLost;
      }
    }
    return drawn;
  };
  const auto drawn = lost(kDefaultSeed, true);
  EXPECT_EQ(drawn, lost(kDefaultSeed, false));
  EXPECT_NE(drawn, lost(kDefaultSeed + 1, true));
  long count = 0;
  for (const auto& [request, wasLost] : drawn) count += wasLost;
  // Of 2000 requests a share of 0.3 loses about 600, with a standard deviation near 20. The
  // bounds, 500 and 700, leave almost five deviations on either side.
  EXPECT_GT(count, kDevices * kRequests * 0.25);
  EXPECT_LT(count, kDevices * kRequests * 0.35);
}

TEST(DeviceFleet, EachDeviceAnswersAfterItsOwnDelay) {
  ServiceRules rules;
  rules.delay = milliseconds(20);
  // A device's own delay replaces the general one and is not added to it: B answers after 300 ms,
  // not 320.
  rules.slow = {{kB, milliseconds(300)}};
  DeviceFleet fleet(DeviceTable(), rules);
  EXPECT_EQ(fleet.Handle(kA, Query()).delay, milliseconds(20));
  EXPECT_EQ(fleet.Handle(kB, SetEth1(2)).delay, milliseconds(300));
}

TEST(DeviceFleet, KeepsNoMoreDevicesThanItsBound) {
  ServiceRules rules;
  rules.maxDevices = 2;
  DeviceFleet fleet(DeviceTable(), rules);
  EXPECT_EQ(fleet.Handle(kA, Query()).fate, Fate::kAnswered);
  EXPECT_EQ(fleet.Handle(kB, SetEth1(2)).fate, Fate::kAnswered);
  EXPECT_EQ(fleet.Handle(kC, Query()).fate, Fate::kTooManyDevices);
  // B asks again while the fleet is full: the bound turns away new addresses only.
  EXPECT_EQ(Eth1Mode(fleet, kB), 2) << "the devices kept go on as before";
  EXPECT_EQ(fleet.DeviceCount(), 2u);
}

TEST(DeviceFleet, AStrayDatagramIsNoRequestAndMakesNoDevice) {
  const char* const strays[] = {
      "junk", "[1]", R"({"method": "GET"})", R"({"method": "GET", "port": 0})", R"({"method": "GET", "port": 65536})",
      R"({"method": "GET", "port": "5000"})", R"({"method": "PUT", "port": 5000})", R"({"port": 5000})",
      // A member given twice: which one the device would go by is anyone's guess.
      R"({"method": "GET", "port": 5000, "port": 5001})", R"({"method": "GET", "port": 5000, "met\u0068od": "POST"})",
      R"({"netIfConfig": [{"name": "eth1", "mode": 2, "mode": 0}], "method": "POST", "port": 5000})",
  };
  // One fleet takes all the payloads, so the count of 0 at the end covers every one of them.
  DeviceFleet fleet(DeviceTable(), {});
  for (const char* payload : strays) {
    const Reply reply = fleet.Handle(kA, payload);
    EXPECT_EQ(reply.fate, Fate::kStray) << payload;
    EXPECT_FALSE(reply.stray.empty()) << payload;
  }
  EXPECT_EQ(fleet.DeviceCount(), 0u);
  EXPECT_EQ(fleet.Handle(kA, R"({"method": "GET", "port": 5000, "port": 5001})").stray, R"(not a message: "port" is given twice)");
}

}  // namespace
}  // namespace obrindel::emulator
