// Two cells, each with a device at the factory address 10.70.0.2 behind a card of its own on this
// host: obrindelctl names each as ADDRESS%CARD, and what goes to one reaches it alone. The real
// program against two emulators, each in a namespace of its own, with the exact bytes each got.
#include "emulator/DeviceMessages.h"
#include "net/Requests.h"
#include "tests/support/CtlRun.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestNetwork.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace obrindel::testing::ctl_cards {
namespace {

using Json = nlohmann::ordered_json;

const std::string kDevice = "10.70.0.2";
const std::string kOnA = "10.70.0.2%v-cella";
const std::string kOnB = "10.70.0.2%v-cellb";
constexpr std::uint16_t kOwn = 0;  // a request's own reply port, as EmulatorProcess logs it

std::set<std::string> LineSet(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  return {lines.begin(), lines.end()};
}

// The card `ip route get` names for `address`: where a request to it without a card goes.
std::string RoutesCard(const std::string& address) {
  std::string said;
  if (FILE* route = ::popen(("ip -o route get " + address).c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, route)) said += buffer;
    ::pclose(route);
  }
  const std::size_t dev = said.find(" dev ");
  if (dev == std::string::npos) return {};
  return said.substr(dev + 5, said.find(' ', dev + 5) - dev - 5);
}

class CtlCards : public ::testing::Test {
 protected:
  void SetUp() override {
    network.AddLan("cella", "10.70.0.1", kDevice);
    network.AddLan("cellb", "10.70.0.11", kDevice);
  }

  // The emulators of both cells, started afresh; `argumentsOfB` for the one in cell B.
  void StartDevices(const std::vector<std::string>& argumentsOfB = {}) {
    cellA.reset();  // each cell's port is its emulator's alone
    cellB.reset();
    cellA = std::make_unique<EmulatorProcess>(std::vector<std::string>{}, "cella");
    cellB = std::make_unique<EmulatorProcess>(argumentsOfB, "cellb");
  }
  // What the device in each cell got at its address (no search), in order.
  std::vector<std::string> GotA() const { return cellA->ReceivedByDevice()[kDevice]; }
  std::vector<std::string> GotB() const { return cellB->ReceivedByDevice()[kDevice]; }

  TestNetwork network;
  const ScratchFolder scratch;
  std::unique_ptr<EmulatorProcess> cellA;
  std::unique_ptr<EmulatorProcess> cellB;
};

TEST_F(CtlCards, FindListsEachCellsDeviceWithItsCard) {
  // A device on a network of one card alone keeps its plain address; two addresses of one card
  // that both hear the device list it once.
  network.AddLan("lan3", "10.73.0.1", "10.73.0.2");
  ASSERT_EQ(std::system("ip addr add 10.70.0.3/24 dev v-cella"), 0);
  StartDevices();
  EmulatorProcess third({}, "lan3");
  const struct {
    const char* format;
    std::set<std::string> lines;
  } cases[] = {
      {"",
       {"10.70.0.2%v-cella on v-cella (10.70.0.1)", "10.70.0.2%v-cellb on v-cellb (10.70.0.11)", "10.73.0.2 on v-lan3 (10.73.0.1)"}},
      {"--json",
       {R"({"device": "10.70.0.2%v-cella", "card": "v-cella", "localAddress": "10.70.0.1", "source": "10.70.0.2"})",
        R"({"device": "10.70.0.2%v-cellb", "card": "v-cellb", "localAddress": "10.70.0.11", "source": "10.70.0.2"})",
        R"({"device": "10.73.0.2", "card": "v-lan3", "localAddress": "10.73.0.1", "source": "10.73.0.2"})"}},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = {"find", "--wait", "0.5"};
    if (*row.format) args.push_back(row.format);
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LineSet(run.out), row.lines) << row.format << "\n" << run.out;
    EXPECT_EQ(Lines(run.out).size(), row.lines.size()) << row.format << "\n" << run.out;
  }
  // The run's summary counts each cell's device as one of its own.
  const std::string summary = (scratch / "summary.json").string();
  ASSERT_EQ(RunCtl({"find", "--wait", "0.5", "--summary", summary}).status, 0);
  std::ifstream written(summary);
  EXPECT_EQ(Json::parse(written)["devices"], 3);
  // Both cells heard each search from the card's addresses, and nothing else.
  EXPECT_EQ(GotA(), std::vector<std::string>{});
  EXPECT_EQ(GotB(), std::vector<std::string>{});
}

TEST_F(CtlCards, WhatGoesToOneCellsDeviceReachesItAlone) {
  const std::string setEth1 = ConfigRequest("eth1", 2, true, kOwn);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> gotA, gotB;
    std::map<std::string, std::string> results;  // JSON "device" (and "port") to "address"
  } cases[] = {
      {"ports of the device in cell A", {"ports", kOnA}, "", {QueryRequest(kOwn)}, {}, {{kOnA, kOnA}}},
      {"ports of the device in cell B", {"ports", kOnB}, "", {}, {QueryRequest(kOwn)}, {{kOnB, kOnB}}},
      {"set on the device in cell B",
       {"set", kOnB, "--port", "eth1", "--mode", "2", "--checksum", "on"},
       "",
       {},
       {setEth1},
       {{kOnB + " eth1", kOnB}}},
      {"set --found: each cell's device once",
       {"set", "--found", "--wait", "0.4", "--port", "eth1", "--mode", "2", "--checksum", "on"},
       "",
       {setEth1},
       {setEth1},
       {{kOnA + " eth1", kOnA}, {kOnB + " eth1", kOnB}}},
      {"set --found, its search through cell B's card",
       {"set", "--found", "--to", "10.70.0.0/24%v-cellb", "--rate", "5000", "--wait", "0.3", "--port", "eth1", "--mode", "2",
        "--checksum", "on"},
       "",
       {},
       {DiscoveryRequest(), setEth1},
       {{kOnB + " eth1", kOnB}}},
      {"a file that sets each cell's device its own way",
       {"set", "--from", "-"},
       "device,port,mode,checksum\n" + kOnA + ",eth0,1,on\n" + kOnB + ",eth0,2,off\n",
       {ConfigRequest("eth0", 1, true, kOwn)},
       {ConfigRequest("eth0", 2, false, kOwn)},
       {{kOnA + " eth0", kOnA}, {kOnB + " eth0", kOnB}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    StartDevices();
    std::vector<std::string> args = row.args;
    args.push_back("--json");
    const ProgramRun run = RunCtl(args, row.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(GotA(), row.gotA);
    EXPECT_EQ(GotB(), row.gotB);
    std::map<std::string, std::string> results;
    for (const std::string& line : Lines(run.out)) {
      const Json result = Json::parse(line);
      EXPECT_EQ(result["result"], "ok") << line;
      std::string key = result["device"];
      if (result.contains("port")) key += " " + result["port"].get<std::string>();
      results[key] = result["address"];
    }
    EXPECT_EQ(results, row.results) << run.out;
  }
}

// A search sent to an address or a range through a card goes out through that card alone, and
// lists what answers with its card: the cell behind any card can be searched, not only the one
// the routes choose. Each network of one sweep is searched from an address of its own card.
TEST_F(CtlCards, ASearchThroughACardReachesThatCellAlone) {
  network.AddLan("lan3", "10.73.0.1", "10.73.0.2");
  network.AddLan("lan4", "10.74.0.1", "10.74.0.2");
  const EmulatorProcess third({}, "lan3");
  const EmulatorProcess fourth({}, "lan4");
  const std::string onThird = R"({"device": "10.73.0.2", "card": "v-lan3", "localAddress": "10.73.0.1", "source": "10.73.0.2"})";
  const std::string onFourth = R"({"device": "10.74.0.2", "card": "v-lan4", "localAddress": "10.74.0.1", "source": "10.74.0.2"})";
  const std::string onA = R"({"device": "10.70.0.2%v-cella", "card": "v-cella", "localAddress": "10.70.0.1", "source": "10.70.0.2"})";
  const std::string onB = R"({"device": "10.70.0.2%v-cellb", "card": "v-cellb", "localAddress": "10.70.0.11", "source": "10.70.0.2"})";
  const struct {
    const char* name;
    std::vector<std::string> to;
    std::size_t searchesA, searchesB;  // the search datagrams each cell's device got
    std::set<std::string> lines;
  } cases[] = {
      {"the address through cell B's card", {"10.70.0.2%v-cellb"}, 0, 1, {onB}},
      {"the address through cell A's card", {"10.70.0.2%v-cella"}, 1, 0, {onA}},
      {"the range through cell B's card", {"10.70.0.0/24%v-cellb"}, 0, 1, {onB}},
      {"the range through each card", {"10.70.0.0/24%v-cella", "10.70.0.0/24%v-cellb"}, 1, 1, {onA, onB}},
      {"through a card and to another network", {"10.70.0.2%v-cellb", "10.73.0.2"}, 0, 1, {onB, onThird}},
      {"two other networks, no card", {"10.73.0.2", "10.74.0.2"}, 0, 0, {onThird, onFourth}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    StartDevices();
    std::vector<std::string> args = {"find", "--rate", "5000", "--wait", "0.3", "--json"};
    for (const std::string& to : row.to) args.insert(args.end(), {"--to", to});
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LineSet(run.out), row.lines) << run.out;
    EXPECT_EQ(Lines(run.out).size(), row.lines.size()) << run.out;
    const auto searches = [](const EmulatorProcess& cell) {
      std::size_t count = 0;
      for (const EmulatorProcess::Logged& datagram : cell.Datagrams()) {
        EXPECT_EQ(datagram.payload, DiscoveryRequest());
        count += datagram.destination == kDevice ? 1 : 0;
      }
      return count;
    };
    EXPECT_EQ(searches(*cellA), row.searchesA);
    EXPECT_EQ(searches(*cellB), row.searchesB);
  }
}

// A plain address goes as the routes say, also from a reply port whose last request went through
// a card: one at a time, the device of the cell the routes do not choose, a device on a third
// network, and the plain address.
TEST_F(CtlCards, APlainAddressGoesWhereTheRoutesSay) {
  network.AddLan("lan3", "10.73.0.1", "10.73.0.2");
  StartDevices();
  EmulatorProcess third({}, "lan3");
  const std::string card = RoutesCard(kDevice);
  ASSERT_TRUE(card == "v-cella" || card == "v-cellb") << card;
  const std::string other = card == "v-cella" ? kOnB : kOnA;
  const ProgramRun run = RunCtl({"ports", other, "10.73.0.2", kDevice, "--parallel", "1", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> results;
  for (const std::string& line : Lines(run.out)) {
    const Json result = Json::parse(line);
    EXPECT_EQ(result["result"], "ok") << line;
    EXPECT_EQ(result["tries"], 1) << line;
    results[result["device"]] = result["address"];
  }
  EXPECT_EQ(results, (std::map<std::string, std::string>{{other, other}, {"10.73.0.2", "10.73.0.2"}, {kDevice, kDevice}}));
  const std::vector<std::string> once = {QueryRequest(kOwn)};
  EXPECT_EQ(GotA(), once);
  EXPECT_EQ(GotB(), once);
  EXPECT_EQ(third.ReceivedByDevice()["10.73.0.2"], once);
}

TEST_F(CtlCards, ADeviceWithABadCardIsAnInputErrorBeforeAnythingIsSent) {
  StartDevices();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string said;
  } cases[] = {
      {"a card this host lacks", {"ports", kOnA, "10.70.0.2%v-nope"}, "", "10.70.0.2%v-nope: this host has no card named \"v-nope\""},
      {"no card after the sign", {"ports", "10.70.0.2%"}, "", "10.70.0.2%: no card named after \"%\""},
      {"two cards", {"ports", "10.70.0.2%v-cella%v-cellb"}, "", "a device names one card, after one \"%\""},
      {"a card after a host name", {"ports", "plc-3%v-cella"}, "", "not a host name"},
      {"a search through a card this host lacks", {"find", "--to", "10.70.0.0/24%v-nope"}, "",
       "--to 10.70.0.0/24%v-nope: this host has no card named \"v-nope\""},
      {"a search of a host name through a card", {"find", "--to", "plc-3%v-cella"}, "",
       "--to plc-3%v-cella: a card follows an IPv4 address or a range, not a host name"},
      {"a search through two cards", {"find", "--to", "10.70.0.2%v-cella%v-cellb"}, "", "a device names one card, after one \"%\""},
      {"no address before the card", {"ports", "%v-cella"}, "", "no device address before \"%\""},
      {"the loopback card", {"ports", "10.70.0.2%lo"}, "", "10.70.0.2%lo: \"lo\" is this host's loopback card, which reaches no device"},
      {"spaces around the device", {"ports", " 10.70.0.2%v-cella "}, "",
       "\" 10.70.0.2%v-cella \": the text before \"%\" is neither an IPv4 address in dotted decimal nor a host name"},
      {"a file's line",
       {"set", "--from", "-", "--port", "eth0", "--mode", "1"},
       kOnB + "\n10.70.0.2%v-cellc\n",
       "standard input:2: 10.70.0.2%v-cellc: this host has no card named \"v-cellc\""},
  };
  for (const auto& row : cases) {
    const ProgramRun run = RunCtl(row.args, row.input);
    EXPECT_EQ(run.status, 2) << row.name << ": " << run.err;
    EXPECT_NE(run.err.find(row.said), std::string::npos) << row.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << row.name;
  }
  EXPECT_EQ(cellA->LogLines(), std::vector<std::string>{});
  EXPECT_EQ(cellB->LogLines(), std::vector<std::string>{});
}

TEST_F(CtlCards, AnAnswerThroughAnotherCardIsNotTaken) {
  // Cell B's device keeps silent; cell A's host, at the same address, answers at every reply port
  // of the range, again and again, through cell A's card.
  StartDevices({"--silent", kDevice});
  const std::string answerFile = (scratch.Path() / "answer").string();
  std::ofstream(answerFile) << emulator::QueryAnswer({emulator::PortEntry("eth0", 0, true)}).dump();
  const std::string sender = "ip netns exec cella bash -c 'for round in $(seq 15); do for port in $(seq 27100 27107); do "
                             "cat " + answerFile + " > /dev/udp/10.70.0.11/$port; done; sleep 0.1; done' 2>/dev/null &";
  ASSERT_EQ(std::system(sender.c_str()), 0);
  const ProgramRun run = RunCtl({"ports", kOnB, "--reply-port", "27100", "--timeout", "1200ms", "--retries", "0", "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Json::parse(run.out)["result"], "no-answer") << run.out;
  EXPECT_NE(run.err.find("dropped: it came in by v-cella, and the query to 10.70.0.2%v-cellb takes an answer that comes in by "
                         "v-cellb only"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(GotB(), std::vector<std::string>{QueryRequest(kOwn)});
  EXPECT_EQ(GotA(), std::vector<std::string>{});
}

// The number of times `text` stands in `said`.
std::size_t Count(const std::string& said, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + text.size())) ++count;
  return count;
}

// With a strict reverse-path filter, an answer through the card the routes do not choose for the
// cells' network is dropped before the program sees it: each run says so once for each card it
// searches or asks through, and says how to let the answers in. A card whose own filter is loose
// is not named.
TEST_F(CtlCards, AStrictReversePathFilterIsSaidOncePerCard) {
  StartDevices();
  const std::string warnA = "answers through card v-cella may be dropped by this system";
  const std::string warnB = "answers through card v-cellb may be dropped by this system";
  const std::string howB = "sysctl -w net.ipv4.conf.v-cellb.rp_filter=2";
  const struct {
    const char* name;
    const char* allFilter;  // net.ipv4.conf.all.rp_filter
    const char* filterOfA;  // v-cella's own
    std::vector<std::string> args;
    std::size_t warnsA, warnsB;
  } cases[] = {
      {"find, both strict", "1", "0", {"find", "--wait", "0.4"}, 1, 1},
      {"find, cell A's card loose", "1", "2", {"find", "--wait", "0.4"}, 0, 1},
      {"a request through cell B's card", "0", "0", {"ports", kOnB, "--timeout", "300ms", "--retries", "0"}, 0, 0},
      {"a request through cell B's card, strict", "1", "0", {"ports", kOnB, "--timeout", "300ms", "--retries", "1"}, 0, 1},
      {"--found: a search, then a request through each card", "1", "0",
       {"ports", "--found", "--wait", "0.4", "--timeout", "300ms", "--retries", "0"}, 1, 1},
      {"no filter", "0", "0", {"find", "--wait", "0.4"}, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(std::system((std::string("sysctl -qw net.ipv4.conf.all.rp_filter=") + row.allFilter +
                           " net.ipv4.conf.v-cella.rp_filter=" + row.filterOfA + " net.ipv4.conf.v-cellb.rp_filter=0")
                              .c_str()),
              0);
    const ProgramRun run = RunCtl(row.args);
    EXPECT_EQ(Count(run.err, warnA), row.warnsA) << run.err;
    EXPECT_EQ(Count(run.err, warnB), row.warnsB) << run.err;
    if (row.warnsB > 0) {
      EXPECT_NE(run.err.find(howB), std::string::npos) << run.err;
    }
  }
  ASSERT_EQ(std::system("sysctl -qw net.ipv4.conf.all.rp_filter=0"), 0);
}

}  // namespace
}  // namespace obrindel::testing::ctl_cards
