// The network and stream interfaces' Windows side, worked by the probe program under wine in the
// test's own namespace, with devices of this build in namespaces beyond veth links: the cards the
// Linux side lists, a search from every card's address and its answers, datagrams too long for a
// message, and lines to a pipe.
#include "net/LocalInterfaces.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"
#include "tests/windows/WindowsPrograms.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Probe(std::vector<std::string> args) {
  std::vector<std::string> command = WindowsProgram("tests/windows/programs/obrindel-probe.exe");
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// LANs with a host beyond a veth link; each test names its own, as wine keeps the index a card's
// name had when a card of that name comes again within one wineserver's life.
class WindowsProbe : public ::testing::Test {
 protected:
  TestNetwork network;
};

TEST_F(WindowsProbe, ListsTheCardsTheLinuxSideLists) {
  network.AddLan("hall-a", "10.9.0.1", "10.9.0.2");
  network.AddLan("hall-b", "10.9.1.1", "10.9.1.2");
  std::string expected;
  for (const LocalAddress& local : ReadLocalAddresses()) {
    expected += local.card + " " + local.address.to_string() + "/" + std::to_string(local.prefixLength);
    if (local.broadcastAddress) expected += " broadcast " + local.broadcastAddress->to_string();
    if (local.up) expected += " up";
    if (local.broadcast) expected += " can-broadcast";
    if (local.loopback) expected += " loopback";
    expected += "\n";
  }
  const ProgramRun run = RunProgram(Probe({"cards"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_NE(expected.find("v-hall-b 10.9.1.1/24 broadcast 10.9.1.255 up can-broadcast\n"), std::string::npos) << expected;
}

TEST_F(WindowsProbe, SearchesFromEveryCardsAddressAndHearsEachAnswer) {
  network.AddLan("hall-c", "10.9.0.1", "10.9.0.2");
  network.AddLan("hall-d", "10.9.1.1", "10.9.1.2");
  const EmulatorProcess hallC({}, "hall-c");
  const EmulatorProcess hallD({}, "hall-d");
  const ProgramRun run = RunProgram(Probe({"find", "1500"}));
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  std::smatch port;
  ASSERT_TRUE(std::regex_match(lines[0], port, std::regex(R"(port (\d+))"))) << run.out;
  // Each answer comes to the address its search left from, on that address's card.
  const std::vector<std::string> expected = {
      lines[0],
      "searched from 10.9.0.1",
      "searched from 10.9.1.1",
      R"(10.9.0.2:7000 to 10.9.0.1 on v-hall-c: {"ipAddr": "10.9.0.2"})",
      R"(10.9.1.2:7000 to 10.9.1.1 on v-hall-d: {"ipAddr": "10.9.1.2"})",
  };
  EXPECT_EQ(lines, expected) << run.out << run.err;
  // Each host got one search, from the listener's port at the address of the card it is on.
  EXPECT_EQ(hallC.LogLines(), std::vector<std::string>{"7000 10.9.0.1:" + port.str(1) + " 255.255.255.255 " + DiscoveryRequest()});
  EXPECT_EQ(hallD.LogLines(), std::vector<std::string>{"7000 10.9.1.1:" + port.str(1) + " 255.255.255.255 " + DiscoveryRequest()});
}

TEST_F(WindowsProbe, TakesADatagramLongerThanAMessageAsOversized) {
  RunningProgram probe(Probe({"listen", "2500", "27100"}));
  ASSERT_TRUE(probe.WaitForLines(1, 10s));
  const struct {
    std::size_t bytes;
    std::string heard;  // after "<sender> to 127.0.0.1 on lo: "
  } cases[] = {
      {1024, "(1024 bytes)"},
      {1025, "(oversized)"},
      {4000, "(oversized)"},
      {5, "aaaaa"},
  };
  std::vector<std::string> expected = {"port 27100"};
  for (const auto& row : cases) {
    SendDatagram("127.0.0.1", "127.0.0.1", 27100, std::string(row.bytes, 'a'));
    expected.push_back("127.0.0.1:* to 127.0.0.1 on lo: " + row.heard);
  }
  const ProgramRun run = probe.Finish();
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (const std::string& line : Lines(run.out)) lines.push_back(std::regex_replace(line, std::regex(R"(^127.0.0.1:\d+ )"), "127.0.0.1:* "));
  EXPECT_EQ(lines, expected) << run.err;
}

TEST_F(WindowsProbe, WritesUtf8LinesAsTheyAreAndEndsWhenTheReaderHasGone) {
  const ProgramRun run = RunProgram(Probe({"print", "2"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "line 1 设备硬件校验配置\nline 2 设备硬件校验配置\n");
  EXPECT_EQ(run.err, "obrindel-probe: printed 2 lines\n");

  RunningProgram reader(Probe({"print", "100000"}));
  ASSERT_TRUE(reader.WaitForLines(1, 10s));
  reader.CloseOutput();
  const ProgramRun gone = reader.Finish(20s);
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_NE(gone.err.find("lines were not written to standard output"), std::string::npos) << gone.err;
}

}  // namespace
}  // namespace obrindel::testing
