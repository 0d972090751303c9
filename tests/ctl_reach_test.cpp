// Beyond one segment and one moment: obrindelctl's search with --to (a device behind a router,
// every host address of the ranges given, at the rate given, refused ranges) and in rounds, and
// `check` against a record and a plan. The real program against the emulator, in namespaces of
// the test's own, or against the devices' side of a search played by the test; where a search
// goes is read in-process too.
#include "ctl/InputText.h"
#include "engine/NameLookUps.h"
#include "engine/SearchRounds.h"
#include "net/SearchTargets.h"
#include "ctl/Session.h"
#include "engine/Reporter.h"
#include "emulator/DeviceMessages.h"
#include "net/LocalInterfaces.h"
#include "net/MessageWriter.h"
#include "net/PacketInfo.h"
#include "net/Requests.h"
#include "tests/support/CtlRun.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Pipe.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace obrindel::testing::ctl_reach {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  for (const std::string& line : Lines(out)) lines.push_back(Json::parse(line));
  return lines;
}

// What each address got, in order, from the emulator's log: "<destination> <payload>", with a
// request's own reply port written as 0.
std::vector<std::string> Received(const EmulatorProcess& emulator, std::size_t from = 0) {
  std::vector<std::string> received;
  for (const EmulatorProcess::Logged& datagram : emulator.Datagrams(from)) received.push_back(datagram.destination + " " + datagram.payload);
  return received;
}

// The devices' side of a search, played by the test at UDP 7000 of every local address: it keeps
// each datagram that comes, with when it came and where to, and answers those its script picks
// (counted from 0 in the order they come) from the address each came to, announcing that address.
class PlayedSearch {
 public:
  struct Arrival {
    Clock::time_point at;
    std::string destination;
  };
  using Answers = std::function<bool(int index)>;

  explicit PlayedSearch(Answers answers = [](int) { return false; })
      : socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 7000)), thread([this, answers] { Serve(answers); }) {}
  ~PlayedSearch() {
    stop = true;
    thread.join();
  }

  std::vector<Arrival> Arrivals() const {
    const std::lock_guard lock(mutex);
    return arrivals;
  }
  std::vector<std::string> Destinations() const {
    std::vector<std::string> destinations;
    for (const Arrival& arrival : Arrivals()) destinations.push_back(arrival.destination);
    return destinations;
  }

 private:
  void Serve(const Answers& answers) {
    EnablePacketInfo(socket.native_handle());
    const timeval wait{0, 20000};  // to look at `stop` now and then
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::array<char, 2048> buffer{};
    for (int index = 0; !stop;) {
      ReceivedPacket packet;
      try {
        packet = ReceiveWithLocalAddress(socket.native_handle(), buffer);
      } catch (const std::system_error&) {
        continue;  // nothing came
      }
      {
        const std::lock_guard lock(mutex);
        arrivals.push_back({Clock::now(), packet.destination.to_string()});
      }
      if (answers(index++)) {
        const std::string local = packet.localAddress.to_string();
        SendFromAddress(socket.native_handle(), packet.localAddress, packet.sender, WriteMessage(emulator::DiscoveryAnswer(local)));
      }
    }
  }

  asio::io_context io;
  asio::ip::udp::socket socket;
  mutable std::mutex mutex;
  std::vector<Arrival> arrivals;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// "10.83.1.1" to "10.83.1.126": the addresses from `first` on, `count` of them.
std::vector<std::string> Addresses(const std::string& first, int count) {
  std::vector<std::string> addresses;
  const std::uint32_t start = asio::ip::make_address_v4(first).to_uint();
  for (int i = 0; i < count; ++i) addresses.push_back(asio::ip::address_v4(start + static_cast<std::uint32_t>(i)).to_string());
  return addresses;
}

// ---- where a search goes

TEST(CtlReachTargets, ReadsWhereASearchGoesAndRefusesWhatItCannotSearch) {
  const struct {
    std::vector<std::string> to;
    std::vector<std::string> spans;  // "first-last"
    std::string refused = {};        // what the message starts with
  } cases[] = {
      {{"10.77.0.0/24"}, {"10.77.0.1-10.77.0.254"}},
      {{"10.77.0.0/16"}, {"10.77.0.1-10.77.255.254"}},
      {{"10.77.0.8/30"}, {"10.77.0.9-10.77.0.10"}},
      {{"10.77.0.8/31"}, {"10.77.0.8-10.77.0.9"}},
      {{"10.77.0.9/32"}, {"10.77.0.9-10.77.0.9"}},
      {{"10.77.0.255"}, {"10.77.0.255-10.77.0.255"}},  // a subnet's broadcast address, given on purpose
      {{"localhost", "127.0.0.1"}, {"127.0.0.1-127.0.0.1"}},
      // Ranges that overlap or touch are searched once, in the order of their addresses.
      {{"10.77.1.0/24", "10.77.0.0/25", "10.77.0.64/26", "10.77.0.127", "10.77.0.200"},
       {"10.77.0.1-10.77.0.127", "10.77.0.200-10.77.0.200", "10.77.1.1-10.77.1.254"}},
      // Through a card: merged only with what goes through that card, after what the routes send.
      {{"10.77.0.0/24%v-cell"}, {"10.77.0.1-10.77.0.254%v-cell"}},
      {{"10.77.0.0/25%v-cell", "10.77.0.64/26", "10.77.0.100%v-cell", "10.77.0.255%v-cell"},
       {"10.77.0.65-10.77.0.126", "10.77.0.1-10.77.0.126%v-cell", "10.77.0.255-10.77.0.255%v-cell"}},
      {{"10.77.0.0/24%lo"}, {}, "--to 10.77.0.0/24%lo: \"lo\" is this host's loopback card, which reaches no device"},
      {{"10.77.0.2%v-none"}, {}, "--to 10.77.0.2%v-none: this host has no card named \"v-none\""},
      {{"10.77.0.0/24%v-none"}, {}, "--to 10.77.0.0/24%v-none: this host has no card named \"v-none\""},
      {{"plc-3%lo"}, {}, "--to plc-3%lo: a card follows an IPv4 address or a range, not a host name"},
      {{"10.77.0.0/24%"}, {}, "--to 10.77.0.0/24%: no card named after \"%\""},
      {{"10.77.0.0/33%lo"}, {}, "--to: \"10.77.0.0/33\" is no range"},
      {{"10.0.0.0/8"}, {}, "--to 10.0.0.0/8: the range holds 16,777,216 addresses, more than one search takes (a /16, 65,536 addresses): give the /16 ranges where the devices are, one --to each, such as --to 10.0.0.0/16"},
      {{"10.76.0.0/15"}, {}, "--to 10.76.0.0/15: the range holds 131,072 addresses"},
      {{"224.1.0.0/16"}, {}, "--to 224.1.0.0/16: a multicast address reaches a group of devices: give the range of the devices' own network"},
      {{"239.255.255.0/24"}, {}, "--to 239.255.255.0/24: a multicast address"},
      {{"240.0.0.0/16"}, {}, "--to 240.0.0.0/16: a reserved address"},
      {{"0.0.0.0/16"}, {}, "--to 0.0.0.0/16: an address in 0.0.0.0/8"},
      {{"10.77.0.5/24"}, {}, "--to 10.77.0.5/24: the address has bits set beyond the prefix: the range is 10.77.0.0/24; give that, or 10.77.0.5 alone"},
      {{"255.255.255.255"}, {}, "--to 255.255.255.255: the limited broadcast address reaches only the networks of this host's cards: leave --to out"},
      {{"224.0.0.1"}, {}, "--to 224.0.0.1: a multicast address"},
      {{"10.77.0.0/33"}, {}, "--to: \"10.77.0.0/33\" is no range: give an IPv4 address and a prefix length from 16 to 32"},
      {{"10.77.0.0/024"}, {}, "--to: \"10.77.0.0/024\" is no range"},
      {{"10.77.0.0/"}, {}, "--to: \"10.77.0.0/\" is no range"},
      {{"10.077.0.0/24"}, {}, "--to: \"10.077.0.0/24\" is no range"},
      {{"10.77.0.1 10.77.0.2"}, {}, "--to: \"10.77.0.1 10.77.0.2\" is neither an IPv4 address in dotted decimal, a host name, nor a range"},
      {{"10.77.0.1", "nowhere.invalid"}, {}, "--to nowhere.invalid: the name does not resolve: "},
  };
  // A card of this host's to search through (v-cell).
  TestNetwork network;
  network.AddLan("cell", "10.77.9.1", "10.77.9.2");
  for (const auto& row : cases) {
    std::string given;
    for (const std::string& to : row.to) given += " --to " + to;
    try {
      std::vector<std::string> spans;
      for (const AddressSpan& span : SearchSpans(row.to, [](const std::vector<std::string>& names) { return LookUpAll(names, 1s); })) {
        spans.push_back(asio::ip::address_v4(span.first).to_string() + "-" + asio::ip::address_v4(span.last).to_string() +
                        (span.cardIndex != 0 ? "%" + CardName(span.cardIndex) : ""));
      }
      EXPECT_TRUE(row.refused.empty()) << given << ": taken";
      EXPECT_EQ(spans, row.spans) << given;
    } catch (const ctl::InputError& e) {
      EXPECT_FALSE(row.refused.empty()) << given << ": " << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with(row.refused)) << given << ": " << e.what();
    }
  }
}

// ---- the search beyond the local networks

class CtlReach : public ::testing::Test {
 protected:
  TestNetwork network;
};

// A device in a cell behind a router: a broadcast does not reach it; a search to its range, its
// address, or its subnet's broadcast address does, and --found then asks it.
TEST_F(CtlReach, FindsADeviceBehindARouter) {
  network.AddHostBehindRouter("reach-router", "10.77.0.1", "10.77.0.2", "reach-cell", "10.78.0.1", "10.78.0.5");
  EmulatorProcess emulator({}, "reach-cell");
  const std::string discover = DiscoveryRequest();
  const Json found = {{"device", "10.78.0.5"}, {"card", "v-reach-router"}, {"localAddress", "10.77.0.1"}, {"source", "10.78.0.5"}};
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<Json> out;
    std::vector<std::string> received;  // by the device behind the router
  } cases[] = {
      {"a broadcast", {"find", "--json", "--wait", "300ms"}, 1, {}, {}},
      {"its range", {"find", "--json", "--wait", "300ms", "--to", "10.78.0.0/24", "--rate", "5000"}, 0, {found}, {"10.78.0.5 " + discover}},
      {"its address", {"find", "--json", "--wait", "300ms", "--to", "10.78.0.5"}, 0, {found}, {"10.78.0.5 " + discover}},
      {"its subnet's broadcast address", {"find", "--json", "--wait", "300ms", "--to", "10.78.0.255"}, 0, {found}, {"10.78.0.255 " + discover}},
      {"--found", {"ports", "--found", "--to", "10.78.0.0/24", "--rate", "5000", "--wait", "300ms", "--json"}, 0, {}, {"10.78.0.5 " + discover, "10.78.0.5 " + QueryRequest(0)}},
  };
  for (const auto& row : cases) {
    const std::size_t logged = emulator.LogLines().size();
    const ProgramRun run = RunCtl(row.args);
    EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
    EXPECT_EQ(Received(emulator, logged), row.received) << row.name;
    if (row.args[0] == "ports") {
      const std::vector<Json> results = JsonLines(run.out);
      ASSERT_EQ(results.size(), 1u) << run.out;
      EXPECT_EQ(results[0]["device"], "10.78.0.5");
      EXPECT_EQ(results[0]["result"], "ok");
      EXPECT_EQ(results[0]["ports"].size(), 4u);
      continue;
    }
    EXPECT_EQ(JsonLines(run.out), row.out) << row.name;
    if (row.status == 1) {
      EXPECT_EQ(run.err, "obrindelctl: no device answered within 0.3 s\n") << row.name;
    }
  }
}

// Devices that all announce one address (a factory default, say) are each listed, with the
// address each answered from; --found takes none of them, and says why rather than that nothing
// answered.
TEST_F(CtlReach, DevicesThatAnnounceOneAddressAreEachListed) {
  network.AddLocalRange("10.85.0.0/16");
  EmulatorProcess emulator({"--announce", "10.85.0.99"});
  const ProgramRun found = RunCtl({"find", "--to", "10.85.0.1", "--to", "10.85.0.2", "--wait", "300ms", "--json"});
  EXPECT_EQ(found.status, 0) << found.err;
  std::vector<std::string> sources;
  for (const Json& device : JsonLines(found.out)) {
    EXPECT_EQ(device["device"], "10.85.0.99");
    sources.push_back(device["source"]);
  }
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::string>{"10.85.0.1", "10.85.0.2"})) << found.out;

  const ProgramRun ports = RunCtl({"ports", "--found", "--to", "10.85.0.1", "--to", "10.85.0.2", "--wait", "300ms"});
  EXPECT_EQ(ports.status, 1);
  EXPECT_EQ(ports.out, "");
  EXPECT_NE(ports.err.find("obrindelctl: 2 answers to the search within 0.3 s of the last of 2 addresses searched, but no device that "
                           "--found can take (see above)\n"),
            std::string::npos)
      << ports.err;
}

// Every host address of the ranges given gets one datagram, in order, at no more than the rate,
// and the wait for answers begins after the last.
TEST_F(CtlReach, ASearchGoesToEveryHostAddressOfItsRangesAtItsRate) {
  network.AddLocalRange("10.83.0.0/16");
  PlayedSearch devices;
  constexpr double kRate = 400;
  const ProgramRun run = RunCtl({"find", "--to", "10.83.1.64/26", "--to", "10.83.1.0/25", "--to", "10.83.2.7", "--rate", "400/s", "--wait", "200ms"});
  const auto ended = Clock::now();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "obrindelctl: no device answered within 0.2 s of the last of 127 addresses searched\n");

  std::vector<std::string> expected = Addresses("10.83.1.1", 126);
  expected.push_back("10.83.2.7");
  EXPECT_EQ(devices.Destinations(), expected);
  const std::vector<PlayedSearch::Arrival> arrivals = devices.Arrivals();
  ASSERT_EQ(arrivals.size(), expected.size());
  // A hundredth of a second's share goes at once, the rest at the rate; never more than a
  // fiftieth of a second's share at once.
  constexpr int kAtOnce = 8;
  const auto spread = std::chrono::duration<double>(arrivals.back().at - arrivals.front().at).count();
  EXPECT_GE(spread, (static_cast<double>(arrivals.size()) - kAtOnce) / kRate * 0.97) << "faster than the rate";
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const auto within = std::count_if(arrivals.begin() + static_cast<long>(i), arrivals.end(), [&](const PlayedSearch::Arrival& a) { return a.at - arrivals[i].at < 50ms; });
    EXPECT_LE(within, kRate * 0.05 + kAtOnce) << "a burst from " << arrivals[i].destination;
  }
  // Arrivals are stamped by the test's own thread, which may come to them late.
  EXPECT_GE(ended - arrivals.back().at, 180ms) << "the wait began before the last datagram";
}

TEST_F(CtlReach, ARangeThatCannotBeSearchedIsRefusedBeforeAnythingIsSent) {
  network.AddLocalRange("10.83.0.0/16");
  PlayedSearch devices([](int) { return true; });
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"find", "--to", "10.0.0.0/8"}, "obrindelctl: --to 10.0.0.0/8: the range holds 16,777,216 addresses, more than one search takes (a /16, 65,536 addresses): give the /16 ranges where the devices are, one --to each, such as --to 10.0.0.0/16; nothing sent\n"},
      {{"find", "--to", "10.83.0.0/24", "--to", "224.0.0.0/24"}, "obrindelctl: --to 224.0.0.0/24: a multicast address reaches a group of devices: give the range of the devices' own network; nothing sent\n"},
      {{"find", "--to", "224.0.0.0/4"}, "obrindelctl: --to 224.0.0.0/4: a multicast address reaches a group of devices: give the range of the devices' own network; nothing sent\n"},
      {{"find", "--to", "0.0.0.0/8"}, "obrindelctl: --to 0.0.0.0/8: an address in 0.0.0.0/8 means this host or this network, no device: give the range of the devices' own network; nothing sent\n"},
      {{"set", "--found", "--to", "10.83.0.0/24", "--to", "239.0.0.0/16", "--port", "eth0", "--mode", "1"}, "obrindelctl: --to 239.0.0.0/16: a multicast address reaches a group of devices: give the range of the devices' own network; nothing sent\n"},
      {{"find", "--to", "10.83.0.0/24", "--to", "nowhere.invalid"}, "obrindelctl: --to nowhere.invalid: the name does not resolve: "},
      {{"find", "--to", "10.83.0.0/24", "--rate", "0"}, "obrindelctl: find: --rate takes a whole number of searches a second from 1 to 100000"},
      {{"find", "--to", "10.83.0.0/24", "--rate", "101/ms"}, "obrindelctl: find: --rate takes a whole number of searches a second from 1 to 100000"},
      {{"find", "--rate", "500"}, "obrindelctl: find: --rate paces a search that goes to the addresses of --to: add --to, or leave --rate out; see obrindelctl find --help\n"},
      {{"ports", "10.83.0.1", "--to", "10.83.0.0/24"}, "obrindelctl: ports: --to says where the search of --found goes: add --found, or leave --to out; see obrindelctl ports --help\n"},
      {{"check", "--from", "-", "--rounds", "2"}, "obrindelctl: check: --rounds is for the search that --found makes: add --found, or leave --rounds out; see obrindelctl check --help\n"},
      {{"find", "--rounds", "21"}, "obrindelctl: find: --rounds takes a whole number from 1 to 20, not \"21\""},
  };
  for (const auto& row : cases) {
    const ProgramRun run = RunCtl(row.args);
    EXPECT_EQ(run.status, 2) << row.says;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(row.says)) << run.err;
  }
  EXPECT_EQ(devices.Arrivals().size(), 0u) << "something was sent";
}

// A stop ends the sweep at once, even while the results still wait for a paused terminal, which
// holds the program's end for a second.
TEST_F(CtlReach, AStopEndsTheSweepAtOnce) {
  network.AddLocalRange("10.83.0.0/16");
  PlayedSearch devices([](int) { return true; });
  RunningProgram ctl({OBRINDELCTL_PATH, "find", "--to", "10.83.0.0/16", "--rate", "200", "--json"}, {}, RunningProgram::OnTerminal::kOutput);
  ASSERT_TRUE(ctl.WaitForLines(20, 5s));
  ctl.PauseTerminal();
  std::this_thread::sleep_for(2s);  // results enough to fill what the terminal holds
  ctl.Signal(SIGINT);
  std::this_thread::sleep_for(100ms);
  const std::size_t sent = devices.Arrivals().size();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(devices.Arrivals().size(), sent) << "the sweep went on after the stop";
  const ProgramRun run = ctl.Finish(10s);
  EXPECT_EQ(run.status, 130);
  EXPECT_LT(sent, 1000u);
  EXPECT_TRUE(run.err.starts_with("obrindelctl: stopped by Ctrl-C during the search: ")) << run.err;
}

TEST_F(CtlReach, ASweepShowsItsProgressOnATerminal) {
  network.AddLocalRange("10.83.0.0/16");
  PlayedSearch devices([](int index) { return index % 2 == 0; });
  std::optional<ScopedVariable> term(std::in_place, "TERM", "xterm-256color");
  const ProgramRun run = RunningProgram({OBRINDELCTL_PATH, "find", "--to", "10.83.3.0/24", "--rate", "1000", "--wait", "300ms", "--json"}, {},
                                        RunningProgram::OnTerminal::kError)
                             .Finish();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 127u);
  EXPECT_NE(run.err.find("\r\033[Kobrindelctl: searching "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("/254 addresses, "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\r\033[Kobrindelctl: 254 addresses searched, 127 answers; waiting for answers"), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with("\r\033[K")) << "the line is cleared at the end: " << run.err;

  // Results on the same terminal start over the progress line, which comes back below them: no
  // result line holds any of it.
  const ProgramRun shared = RunningProgram({OBRINDELCTL_PATH, "find", "--to", "10.83.3.0/24", "--rate", "1000", "--wait", "300ms"}, {},
                                           RunningProgram::OnTerminal::kBoth)
                                .Finish();
  EXPECT_EQ(shared.status, 0) << shared.out;
  std::size_t results = 0;
  for (std::string line : Lines(shared.out)) {
    if (line.ends_with('\r')) line.pop_back();  // the terminal ends lines so
    const std::size_t last = line.rfind("\r\033[K");
    const std::string shown = last == std::string::npos ? line : line.substr(last + 4);
    if (shown.empty() || shown.starts_with("obrindelctl: ")) continue;
    ++results;
    EXPECT_TRUE(shown.starts_with("10.83.3.")) << "a result line holds more than the result: " << line;
  }
  EXPECT_EQ(results, 127u) << shared.out;

  // A dumb terminal would show the line's control sequences as they are: it gets none.
  term.emplace("TERM", "dumb");
  const ProgramRun dumb = RunningProgram({OBRINDELCTL_PATH, "find", "--to", "10.83.3.0/24", "--rate", "1000", "--wait", "300ms"}, {},
                                         RunningProgram::OnTerminal::kBoth)
                              .Finish();
  EXPECT_EQ(dumb.status, 0) << dumb.out;
  EXPECT_EQ(dumb.out.find('\033'), std::string::npos) << dumb.out;
  EXPECT_EQ(std::regex_replace(dumb.out, std::regex("\r\n"), "\n").find('\r'), std::string::npos) << dumb.out;
  EXPECT_EQ(Lines(dumb.out).size(), 127u) << dumb.out;
}

// Addresses that no datagram can go to are named, as many as a line holds, and the run fails,
// whatever the devices found did: a device there may have been missed.
TEST_F(CtlReach, ASearchThatCannotGoEverywhereNamesWhereAndFails) {
  network.AddLocalRange("10.83.0.0/16");
  network.AddUnreachableRange("10.83.5.16/28");
  const EmulatorProcess emulator;
  const std::string fifteen =
      "obrindelctl: the search could not be sent to 15 of 30 addresses (10.83.5.16, 10.83.5.17, 10.83.5.18, 10.83.5.19, "
      "10.83.5.20, 10.83.5.21, 10.83.5.22, 10.83.5.23, 10.83.5.24, 10.83.5.25 and 5 more): devices there may have been missed\n";
  const std::string first = "obrindelctl: find: 10.83.5.16: No route to host; the search goes on\n";
  const struct {
    std::vector<std::string> args;
    std::size_t results;
    std::string report;   // the first thing said: why the first address cannot be sent to
    std::string summary;  // said once the search has ended
  } cases[] = {
      {{"find", "--to", "10.83.5.0/27", "--rate", "5000", "--wait", "300ms", "--json"}, 15, first, fifteen},
      {{"find", "--to", "10.83.5.1", "--to", "10.83.5.20", "--wait", "300ms", "--json"}, 1,
       "obrindelctl: find: 10.83.5.20: No route to host; the search goes on\n",
       "obrindelctl: the search could not be sent to 1 of 2 addresses (10.83.5.20): a device there may have been missed\n"},
      {{"ports", "--found", "--to", "10.83.5.0/27", "--rate", "5000", "--wait", "300ms", "--json"}, 15, first, fifteen},
      {{"set", "--found", "--to", "10.83.5.0/27", "--rate", "5000", "--wait", "300ms", "--port", "eth0", "--mode", "1", "--json"}, 15,
       first, fifteen},
  };
  for (const auto& row : cases) {
    const std::string name = row.args[0] + " " + row.args[2] + " " + row.args[3];
    const ProgramRun run = RunCtl(row.args);
    EXPECT_EQ(run.status, 1) << name << ": " << run.err;
    const std::vector<Json> results = JsonLines(run.out);
    EXPECT_EQ(results.size(), row.results) << name << ": " << run.out;
    for (const Json& result : results) {
      const std::string device = result["device"];
      EXPECT_LT(std::stoi(device.substr(device.rfind('.') + 1)), 16) << name << ": " << device;
      if (row.args[0] != "find") {
        EXPECT_EQ(result["result"], "ok") << name << ": " << result.dump();
      }
    }
    EXPECT_TRUE(run.err.starts_with(row.report)) << name << ": " << run.err;
    EXPECT_NE(run.err.find(row.summary), std::string::npos) << name << ": " << run.err;
  }
}

// A sweep of a network this host is on sends to many addresses that no host holds, and the system
// holds each of those datagrams until it gives up asking who has the address, some three seconds
// later; the socket's buffer (the system's default, some 200 KB) holds about 250 of them, and
// meanwhile the system refuses to take more. The sweep waits out the refusals and misses no device.
TEST_F(CtlReach, ASweepWaitsOutTheSystemsRefusalsAndMissesNoDevice) {
  network.AddLan("sweep-lan", "10.93.0.1", "10.93.0.10", 23);
  const std::vector<std::string> devices = {"10.93.0.10", "10.93.1.100", "10.93.1.250"};
  for (std::size_t i = 1; i < devices.size(); ++i) network.AddHostAddress("sweep-lan", devices[i] + "/23");
  const EmulatorProcess emulator({}, "sweep-lan");
  const auto start = Clock::now();
  const ProgramRun run = RunCtl({"find", "--to", "10.93.0.0/23", "--rate", "5000", "--wait", "300ms", "--json"});
  EXPECT_GT(Clock::now() - start, 2s) << "the system refused nothing: this test shows nothing here";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> found;
  for (const Json& device : JsonLines(run.out)) found.push_back(device["device"]);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, devices);
}

// ---- rounds

// Answers lost to a full receive buffer are brought back by a later round: here a device answers
// only the second search it gets.
TEST_F(CtlReach, RoundsBringBackWhatOneSearchLoses) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> destinations;
  } cases[] = {
      {"one broadcast", {"find", "--wait", "600ms"}, 1, {"255.255.255.255"}},
      {"three broadcasts", {"find", "--wait", "600ms", "--rounds", "3"}, 0, {"255.255.255.255", "255.255.255.255", "255.255.255.255"}},
      {"one search of an address", {"find", "--wait", "600ms", "--to", "127.0.0.1"}, 1, {"127.0.0.1"}},
      {"three searches of an address", {"find", "--wait", "600ms", "--to", "127.0.0.1", "--rounds", "3"}, 0, {"127.0.0.1", "127.0.0.1", "127.0.0.1"}},
  };
  for (const auto& row : cases) {
    PlayedSearch device([](int index) { return index == 1; });
    const auto start = Clock::now();
    const ProgramRun run = RunCtl(row.args);
    const auto took = Clock::now() - start;
    EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
    EXPECT_EQ(Lines(run.out).size(), row.status == 0 ? 1u : 0u) << row.name << ": " << run.out;
    EXPECT_EQ(device.Destinations(), row.destinations) << row.name;
    // The rounds spread over the wait, one every 200 ms, and the search ends with the wait. The
    // margins are for a busy machine: a round, or the test's own thread, may come a little late.
    const std::vector<PlayedSearch::Arrival> arrivals = device.Arrivals();
    for (std::size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i].at - arrivals[i - 1].at, 150ms) << row.name << ": round " << i + 1;
    EXPECT_GE(took, 600ms) << row.name;
    if (!arrivals.empty()) {
      EXPECT_GE(start + took - arrivals.back().at, 150ms) << row.name << ": the last round had no time";
    }
  }
}


// What a search missed is what no round of it reached: a place that one round could not reach and
// another could is no miss. The search in-process, with sends refused (not for now) in the rounds
// each row says.
TEST_F(CtlReach, RoundsMissOnlyWhatNoRoundReached) {
  network.AddLocalRange("10.83.0.0/16");
  network.AddLan("miss-lan", "10.88.0.1", "10.88.0.2");
  const std::uint32_t first = asio::ip::make_address_v4("10.83.6.1").to_uint();
  const struct {
    const char* name;
    std::vector<AddressSpan> spans;        // none: a broadcast
    std::map<int, std::set<int>> refused;  // the rounds that refuse each address, by its last byte
    std::vector<std::string> addresses;    // "first-last"
    std::vector<std::string> cards;
  } cases[] = {
      {"a sweep", {{first, first + 7}}, {{3, {1, 2}}, {4, {1, 2}}, {6, {1}}, {7, {2}}}, {"10.83.6.3-10.83.6.4"}, {}},
      {"a broadcast refused in one round", {}, {{1, {1}}}, {}, {}},
      {"a broadcast refused in every round", {}, {{1, {1, 2}}}, {}, {"10.88.0.1"}},
  };
  for (const auto& row : cases) {
    Pipe errors, output;
    Reporter reports("obrindelctl", errors.WriteEnd(), output.WriteEnd());
    std::map<std::uint32_t, int> tries;  // on the loop's thread only
    EngineOptions options;
    options.refuseSend = [&](std::uint32_t source, std::uint32_t destination) {
      const std::uint32_t address = row.spans.empty() ? source : destination;
      const int round = ++tries[address];
      const auto refused = row.refused.find(static_cast<int>(address & 0xff));
      return refused != row.refused.end() && refused->second.contains(round) ? std::make_error_code(std::errc::permission_denied)
                                                                              : std::error_code();
    };
    ctl::Session session(reports, std::move(options));
    session.Engine().Start();
    SearchRounds rounds(session.Io(), session.Engine(), {row.spans, 1000, 2, 100ms}, [&] { session.End(); });
    rounds.Start();
    session.Run();
    std::vector<std::string> addresses;
    for (const AddressSpan& span : rounds.Missed().addresses) {
      addresses.push_back(asio::ip::address_v4(span.first).to_string() + "-" + asio::ip::address_v4(span.last).to_string());
    }
    EXPECT_EQ(addresses, row.addresses) << row.name;
    EXPECT_EQ(rounds.Missed().cards, row.cards) << row.name;
  }
}
// ---- check

// Each device's port settings from `ports --csv`: "device port mode checksum".
std::set<std::string> Settings(const std::string& csv) {
  std::set<std::string> settings;
  for (const std::string& line : Lines(csv)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (fields.size() >= 10 && fields[0] != "device") settings.insert(fields[0] + " " + fields[6] + " " + fields[7] + " " + fields[9]);
  }
  return settings;
}

class CtlCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    network.AddLocalRange("10.84.0.0/16");
    // Besides the usual ports: one without a checksum setting, which a restore must leave so, and
    // names that a record writes otherwise than the device sends them (a spreadsheet's formula, a
    // backslash and a tab, one guarded as a spreadsheet would show it), which a restore must read
    // back as sent.
    std::ofstream(table) << Json::array({emulator::PortEntry("eth0", 0, true), emulator::PortEntry("eth1", 1, false),
                                         emulator::PortEntry("eth2", 2, true), emulator::PortEntry("wlan0", 2),
                                         emulator::PortEntry("-lan", 0, true), emulator::PortEntry("a\\b\tc", 1, false),
                                         emulator::PortEntry("'=x", 2, true)});
  }
  TestNetwork network;
  const ScratchFolder scratch;
  const std::filesystem::path table = scratch / "table.json";
  const std::filesystem::path record = scratch / "record.csv";
};

// Record, change two of three devices, check: exactly those two; restore from the record, check:
// nothing; and the devices show what was recorded. A check sends queries only, one a device.
TEST_F(CtlCheck, NamesExactlyWhatDriftedAndARestoreBringsItBack) {
  EmulatorProcess emulator({"--table", table.string()});
  const std::vector<std::string> devices = {"10.84.1.1", "10.84.1.2", "10.84.1.3"};
  const auto ports = [&] { return RunCtl({"ports", "--csv", devices[0], devices[1], devices[2]}); };
  const ProgramRun recorded = ports();
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  std::ofstream(record) << recorded.out;
  for (const std::string& device : {devices[0], devices[2]}) {
    ASSERT_EQ(RunCtl({"set", device, "--port", "eth1", "--mode", "video-encoder", "--checksum", "on"}).status, 0);
  }
  const std::string query = QueryRequest(0);
  const std::vector<std::string> queriedOnce = {devices[0] + " " + query, devices[1] + " " + query, devices[2] + " " + query};
  const auto queriesOnly = [&](std::vector<std::string> received, const char* what) {
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, queriedOnce) << what << ": one query a device, and nothing else";
  };

  const struct {
    const char* format;
    std::set<std::string> out;
  } drifted[] = {
      {"--json",
       {R"({"device": "10.84.1.1", "address": "10.84.1.1", "port": "eth1", "mode": 1, "checksum": false, "result": "mismatch", "message": "the device shows mode 2 and checksum on", "foundMode": 2, "foundChecksum": true})",
        R"({"device": "10.84.1.3", "address": "10.84.1.3", "port": "eth1", "mode": 1, "checksum": false, "result": "mismatch", "message": "the device shows mode 2 and checksum on", "foundMode": 2, "foundChecksum": true})"}},
      {"--csv",
       {"device,address,port,mode,checksum,result,message,foundMode,foundChecksum",
        "10.84.1.1,10.84.1.1,eth1,1,off,mismatch,the device shows mode 2 and checksum on,2,on",
        "10.84.1.3,10.84.1.3,eth1,1,off,mismatch,the device shows mode 2 and checksum on,2,on"}},
      {"--help",
       {"10.84.1.1 eth1: expected mode 1 (数据通道接口), checksum off; found mode 2 (视频编码器连接接口), checksum on",
        "10.84.1.3 eth1: expected mode 1 (数据通道接口), checksum off; found mode 2 (视频编码器连接接口), checksum on"}},
  };
  for (const auto& row : drifted) {
    const std::size_t logged = emulator.LogLines().size();
    std::vector<std::string> args = {"check", "--from", record.string()};
    if (std::string(row.format) != "--help") args.push_back(row.format);
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, 1) << row.format;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), row.out) << row.format;
    EXPECT_EQ(run.err, "obrindelctl: 2 of 21 ports are not as expected, on 2 of 3 devices\n") << row.format;
    queriesOnly(Received(emulator, logged), row.format);
  }

  std::size_t logged = emulator.LogLines().size();
  const ProgramRun restore = RunCtl({"set", "--from", record.string()});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_NE(restore.out.find("10.84.1.2 wlan0: ok, already mode 2 (视频编码器连接接口), no checksum setting; nothing sent ["),
            std::string::npos) << restore.out;
  for (const std::string& received : Received(emulator, logged)) {
    EXPECT_EQ(received.find(R"("name": "wlan0")"), std::string::npos) << "nothing is set on a port without a checksum setting";
  }
  logged = emulator.LogLines().size();
  const ProgramRun clean = RunCtl({"check", "--from", record.string()});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "") << "a check from cron that finds nothing says nothing";
  queriesOnly(Received(emulator, logged), "after the restore");
  EXPECT_EQ(Settings(ports().out), Settings(recorded.out));
}

// What a check cannot compare is a difference too, said as such; a device named on several lines
// and by --found is asked once; two lines that expect one port otherwise are refused.
TEST_F(CtlCheck, SaysWhatItCouldNotCompare) {
  // eth3 shows a mode no device is set to, and no checksum setting.
  std::ofstream(table) << Json::array({emulator::PortEntry("eth0", 0, true), emulator::PortEntry("eth1", 1, false),
                                       emulator::PortEntry("eth2", 2, true), emulator::PortEntry("eth3", 7)});
  EmulatorProcess emulator({"--table", table.string(), "--silent", "10.84.2.9"});
  const std::string plan =
      "10.84.2.1,eth0,0,on\n"
      "10.84.2.1,eth1,1\n"      // its checksum setting is not compared
      "10.84.2.1,eth3,7\n"      // a mode no device is set to is compared as any other
      "10.84.2.1,eth5,1,on\n"
      "10.84.2.2,eth2,0\n"
      "10.84.2.2,eth0,0,off\n"
      "10.84.2.2,eth3,0,on\n"
      "10.84.2.9,eth0,0,on\n"
      "10.84.2.1,eth0,0,on\n"   // named again, and found by the search: asked once
      "plc-two,eth0,0,off\n"    // 10.84.2.2 by its name: one device, asked once
      "plc-two,eth1,1\n";
  std::ofstream("/etc/hosts", std::ios::app) << "10.84.2.2 plc-two\n";
  const ProgramRun run = RunCtl({"check", "--from", "-", "--found", "--to", "10.84.2.1", "--wait", "200ms", "10.84.2.3", "--port", "eth0",
                                 "--mode", "service", "--timeout", "100", "--retries", "0", "--json"},
                                plan);
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  const std::set<std::string> expected = {
      R"({"device": "10.84.2.1", "address": "10.84.2.1", "port": "eth5", "mode": 1, "checksum": true, "result": "no-port", "message": "the device lists no port eth5; it lists eth0, eth1, eth2 and eth3", "foundMode": null, "foundChecksum": null})",
      R"({"device": "10.84.2.2", "address": "10.84.2.2", "port": "eth2", "mode": 0, "checksum": null, "result": "mismatch", "message": "the device shows mode 2", "foundMode": 2, "foundChecksum": true})",
      R"({"device": "10.84.2.2", "address": "10.84.2.2", "port": "eth0", "mode": 0, "checksum": false, "result": "mismatch", "message": "the device shows checksum on", "foundMode": 0, "foundChecksum": true})",
      R"({"device": "10.84.2.2", "address": "10.84.2.2", "port": "eth3", "mode": 0, "checksum": true, "result": "mismatch", "message": "the device shows mode 7 and no checksum setting", "foundMode": 7, "foundChecksum": null})",
      R"({"device": "10.84.2.9", "address": "10.84.2.9", "port": "eth0", "mode": 0, "checksum": true, "result": "no-answer", "message": "no answer to 1 try", "foundMode": null, "foundChecksum": null})",
  };
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected) << run.out;
  EXPECT_EQ(lines.size(), expected.size()) << "a difference said twice";
  EXPECT_EQ(run.err, "obrindelctl: 5 of 10 ports are not as expected, on 3 of 4 devices\n");
  std::vector<std::string> received = Received(emulator);
  std::sort(received.begin(), received.end());
  const std::string query = QueryRequest(0);
  EXPECT_EQ(received, (std::vector<std::string>{"10.84.2.1 " + DiscoveryRequest(), "10.84.2.1 " + query, "10.84.2.2 " + query,
                                                "10.84.2.3 " + query, "10.84.2.9 " + query}));

  const ProgramRun people = RunCtl({"check", "--from", "-", "--timeout", "100", "--retries", "0"},
                                   "10.84.2.9,eth0,0,on\n10.84.2.2,eth3,1\n10.84.2.2,eth9,1\n");
  EXPECT_EQ(people.status, 1);
  const std::vector<std::string> peopleLines = Lines(people.out);
  EXPECT_EQ(std::set<std::string>(peopleLines.begin(), peopleLines.end()),
            (std::set<std::string>{"10.84.2.9 eth0: expected mode 0 (业务接口), checksum on; no answer: no answer to 1 try",
                                   "10.84.2.2 eth3: expected mode 1 (数据通道接口); found mode 7 (unknown), no checksum setting",
                                   "10.84.2.2 eth9: expected mode 1 (数据通道接口); no such port: the device lists no port eth9; it lists eth0, eth1, eth2 and eth3"}));

  // Everything as expected: silence, but a word for a person at a terminal.
  const std::string asExpected = "10.84.2.1,eth0,0,on\n10.84.2.1,eth1,1,off\n";
  const ProgramRun quiet = RunCtl({"check", "--from", "-"}, asExpected);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  RunningProgram atTerminal({OBRINDELCTL_PATH, "check", "--from", "-"}, asExpected, RunningProgram::OnTerminal::kError);
  const ProgramRun told = atTerminal.Finish();
  EXPECT_EQ(told.status, 0);
  EXPECT_NE(told.err.find("obrindelctl: as expected: 2 ports of 1 device"), std::string::npos) << told.err;

  const std::size_t logged = emulator.LogLines().size();
  const ProgramRun twice = RunCtl({"check", "--from", "-"}, "10.84.2.1,eth0,0,on\n10.84.2.1,eth0,1\n");
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err,
            "obrindelctl: standard input:1 and standard input:2 expect port \"eth0\" of 10.84.2.1 differently: mode 0 (业务接口), "
            "checksum on, and mode 1 (数据通道接口), checksum not compared; keep one of them; nothing sent\n");
  EXPECT_EQ(emulator.LogLines().size(), logged) << "something was sent";
}

}  // namespace
}  // namespace obrindel::testing::ctl_reach
