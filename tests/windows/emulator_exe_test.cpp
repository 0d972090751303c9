// The Windows build's device emulator, under wine in the test's own namespace: each case runs once
// against this build's emulator and once against the Windows one, and what obrindelctl says of the
// devices, the bytes each device receives and the bytes of each answer must be the same.
#include "net/Constants.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"
#include "tests/windows/WindowsPrograms.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;

// 10.80.1.1 answers after 10 ms, 10.80.1.2 never answers, 10.80.1.3 refuses every configuration.
const std::vector<std::string> kDevices = {"--delay", "10", "--silent", "10.80.1.2", "--refuse", "10.80.1.3", "--refuse-msg", "端口已锁定"};

enum class Build { kLinux, kWindows };

std::unique_ptr<EmulatorProcess> StartEmulator(Build build) {
  return std::make_unique<EmulatorProcess>(
      kDevices, "", build == Build::kWindows ? WindowsProgram("emulator/obrindel-emulator.exe") : std::vector<std::string>());
}

// Devices at 10.80.x.x on this host, and at the address of a card on a LAN whose other host runs
// obrindelctl.
class WindowsEmulator : public ::testing::Test {
 protected:
  void SetUp() override { network.AddLocalRange("10.80.0.0/16"); }
  TestNetwork network;
};

// What it writes ends its lines with a line feed alone, as on Linux: a script waits for "ready".
TEST_F(WindowsEmulator, EndsItsLinesAsTheLinuxEmulatorDoes) {
  std::vector<std::string> command = WindowsProgram("emulator/obrindel-emulator.exe");
  command.push_back("--version");
  const ProgramRun run = RunProgram(command);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("obrindel-emulator ")) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
}

TEST_F(WindowsEmulator, AnswersObrindelctlAsTheLinuxEmulatorDoes) {
  network.AddLan("plant", "10.9.0.1", "10.9.0.2");
  const struct {
    std::vector<std::string> args;
    int status;
    bool fromLan = false;  // obrindelctl runs on the LAN's other host
    int runs = 1;          // against the same emulator
  } cases[] = {
      {{"find"}, 0},
      {{"ports", "10.80.1.1", "10.80.1.2", "--timeout", "600", "--retries", "1"}, 1},
      {{"ports", "10.80.1.1", "--json"}, 0},
      {{"set", "10.80.1.1", "10.80.1.3", "--port", "eth1", "--mode", "video-encoder", "--checksum", "on", "--verify", "--json"}, 1},
      // The checksum is read from the device and kept.
      {{"set", "10.80.1.1", "--port", "eth0", "--mode", "1", "--verify"}, 0},
      // Answers leave from the card's address, the one the requests went to; the second search is
      // heard by that address's socket too (as on Windows) and answered once all the same.
      {{"find"}, 0, true, 2},
      {{"set", "10.9.0.1", "--port", "eth2", "--mode", "0", "--checksum", "off", "--verify", "--json"}, 0, true},
  };
  for (const auto& row : cases) {
    std::vector<std::string> command = {OBRINDELCTL_PATH};
    if (row.fromLan) command.insert(command.begin(), {"/usr/bin/env", "ip", "netns", "exec", "plant"});
    command.insert(command.end(), row.args.begin(), row.args.end());
    const std::string name = Joined(row.args);
    struct Seen {
      int status;
      std::vector<std::string> out, err, received;
    } seen[2];
    for (const Build build : {Build::kLinux, Build::kWindows}) {
      const auto emulator = StartEmulator(build);
      ProgramRun all;
      for (int run = 0; run < row.runs; ++run) {
        const ProgramRun one = RunProgram(command);
        all.status = std::max(all.status, one.status);
        all.out += one.out;
        all.err += one.err;
      }
      std::string received;
      for (const std::string& line : emulator->LogLines()) received += line + "\n";
      seen[build == Build::kWindows] = {all.status, Comparable(all.out), Comparable(all.err), Comparable(received)};
    }
    const Seen& onLinux = seen[0];
    const Seen& onWindows = seen[1];
    EXPECT_EQ(onLinux.status, row.status) << name << Joined(onLinux.out) << Joined(onLinux.err);
    EXPECT_FALSE(onLinux.out.empty() || onLinux.received.empty()) << name;
    EXPECT_EQ(onWindows.status, onLinux.status) << name << Joined(onWindows.err);
    EXPECT_EQ(Joined(onWindows.out), Joined(onLinux.out)) << name;
    EXPECT_EQ(Joined(onWindows.err), Joined(onLinux.err)) << name;
    EXPECT_EQ(Joined(onWindows.received), Joined(onLinux.received)) << name;
  }
}

// Each datagram the test sends, and every answer it brings within a moment: "<sender> <bytes>". A
// request to a device leaves from the device's own address, as the system's choice of source
// address makes obrindelctl's: under wine, a Windows socket bound to one address sends with the
// address the system picks (README, Windows), which for a device at a local route is the address
// its answer goes to.
std::vector<std::string> Exchange(const std::vector<std::pair<asio::ip::udp::endpoint, std::string>>& requests) {
  asio::io_context io;
  std::vector<std::string> answers;
  for (const auto& [destination, request] : requests) {
    const bool broadcast = destination.address() == asio::ip::address_v4::broadcast();
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(broadcast ? asio::ip::make_address_v4("127.0.0.1") : destination.address(), 0));
    socket.set_option(asio::socket_base::broadcast(true));
    socket.non_blocking(true);
    const std::uint16_t port = socket.local_endpoint().port();
    answers.push_back("to " + destination.address().to_string() + ":");
    // Requests name the port their answer is to come to.
    socket.send_to(asio::buffer(std::regex_replace(request, std::regex("PORT"), std::to_string(port))), destination);
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < end) {
      std::array<char, 2048> buffer{};
      asio::ip::udp::endpoint sender;
      std::error_code error;
      const std::size_t length = socket.receive_from(asio::buffer(buffer), sender, 0, error);
      if (error) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      std::ostringstream from;
      from << sender;
      answers.push_back(from.str() + " " + std::string(buffer.data(), length));
    }
  }
  return answers;
}

TEST_F(WindowsEmulator, SendsTheLinuxEmulatorsBytesFromTheDevicesAddress) {
  const asio::ip::udp::endpoint everyone(asio::ip::make_address_v4(kBroadcastAddress), kDiscoveryPort);
  const auto device = [](const char* address) { return asio::ip::udp::endpoint(asio::ip::make_address_v4(address), kDeviceServicePort); };
  const std::string post = R"({"netIfConfig": [{"hardwareChecksum": false, "ipMode": 0, "name": "eth0", "mode": 2}], "method": "POST", "port": PORT})";
  const std::vector<std::pair<asio::ip::udp::endpoint, std::string>> requests = {
      {everyone, DiscoveryRequest()},
      {device("10.80.1.1"), R"({"method": "GET", "port": PORT})"},
      {device("10.80.1.1"), post},
      {device("10.80.1.1"), R"({"method": "GET", "port": PORT})"},
      {device("10.80.1.3"), post},
      {device("10.80.1.1"), R"({"netIfConfig": [{"name": "eth9", "mode": 1}], "method": "POST", "port": PORT})"},
      {device("10.80.1.2"), R"({"method": "GET", "port": PORT})"},
      {device("10.80.1.1"), R"({"method": "GET", "port": )"},
  };
  std::vector<std::string> answers[2];
  for (const Build build : {Build::kLinux, Build::kWindows}) {
    const auto emulator = StartEmulator(build);
    answers[build == Build::kWindows] = Exchange(requests);
  }
  // Every request but the last two, to a silent device and cut short, is answered once.
  EXPECT_EQ(answers[0].size(), requests.size() + requests.size() - 2) << Joined(answers[0]);
  EXPECT_EQ(Joined(answers[1]), Joined(answers[0]));
}

}  // namespace
}  // namespace obrindel::testing
