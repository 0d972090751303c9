// The Windows build's obrindelctl, under wine in the test's own namespace: each case runs once with
// this build's obrindelctl and once with the Windows one, each against an emulator of its own, and
// what they write, how they end and the bytes each device receives must be the same.
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestNetwork.h"
#include "tests/windows/WindowsPrograms.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <net/if.h>
#include <regex>
#include <sstream>

namespace obrindel::testing {
namespace {

// 10.81.1.1 answers after 10 ms, 10.81.1.2 never answers, 10.81.1.3 refuses every configuration.
const std::vector<std::string> kCtlDevices = {"--delay", "10", "--silent", "10.81.1.2", "--refuse", "10.81.1.3", "--refuse-msg", "端口已锁定"};

// CSV results with the column "elapsedMs" written as "*".
std::string WithoutCsvTimes(const std::string& text) {
  std::istringstream lines(text);
  std::string header;
  std::getline(lines, header);
  if (header.rfind("device,", 0) != 0) return text;
  const auto column = std::count(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(header.find("elapsedMs")), ',');
  const std::regex field("^((?:[^,]*,){" + std::to_string(column) + "})[0-9]+");
  std::string result = header + "\n";
  for (std::string line; std::getline(lines, line);) result += std::regex_replace(line, field, "$1*") + "\n";
  return result;
}

class WindowsCtl : public ::testing::Test {
 protected:
  void SetUp() override {
    network.AddLocalRange("10.81.0.0/16");
    // Named apart from the other tests' LANs: wine keeps the number it gave a card by the card's
    // name for the whole session, and a card made again under that name would not be found.
    network.AddLan("lab", "10.9.1.1", "10.9.1.2");
    // A search goes from each card and from each address the host's name has, here 127.0.1.1, of
    // the loopback range. Under wine a Windows socket bound to an address sends as the system
    // routes it, which finds no card for the broadcast address unless one holds the address; and
    // what it sends through loopback leaves from 0.0.0.0. So the devices searched for are on a
    // LAN, and 127.0.1.1 is loopback's own.
    network.AddLoopbackAddress("127.0.1.1");
  }
  TestNetwork network;
  const ScratchFolder scratch;  // for the test's files
};

TEST_F(WindowsCtl, DoesWhatTheLinuxBuildDoes) {
  const std::filesystem::path chineseFile = scratch / "设备清单.csv";
  std::ofstream(chineseFile) << "10.81.1.1\n10.81.1.3\n";
  const std::string settings = "device,port,mode,checksum\n10.81.1.1,eth0,2,on\n10.81.1.3,eth1,0,\n# kept\n10.81.1.2,eth9,9,off\n";
  const struct {
    std::vector<std::string> args;
    int status;
    bool sends;
    std::string input = {};
    std::string language = "C.UTF-8";
    bool onLan = false;  // the devices are on the LAN's other host, not at 10.81.x.x here
  } cases[] = {
      {{"--version"}, 0, false},
      {{"find"}, 0, true, "", "C.UTF-8", true},
      {{"ports", "10.81.1.1", "10.81.1.2", "--timeout", "400ms", "--retries", "1"}, 1, true},
      {{"--json", "ports", "--found", "--wait", "300ms"}, 0, true, "", "C.UTF-8", true},
      {{"set", "10.81.1.1", "10.81.1.3", "--port", "eth1", "--mode", "video-encoder", "--checksum", "on", "--verify", "--csv"}, 1, true},
      // The checksum is read from the device and kept; the reader's language is the device's too.
      {{"set", "10.81.1.1", "--port", "eth0", "--mode", "1", "--verify", "--reply-port", "27100-27103"}, 0, true, "", "zh_CN.UTF-8"},
      // A line that cannot be sent stops everything before anything is sent.
      {{"set", "--from", "-", "--json"}, 2, false, settings},
      {{"set", "--from", "-", "--dry-run"}, 0, false, "10.81.1.1,eth0,2,on\n10.81.1.3,eth1,0,off\n"},
      {{"set", "--from", "-", "--json"}, 1, true, "10.81.1.1,eth0,2,on\n10.81.1.3,eth1,0,\n"},
      // Arguments and file names beyond ASCII come as typed, not in the system's code page.
      {{"set", "10.81.1.1", "--port", "网口", "--mode", "业务接口", "--checksum", "on"}, 1, true},
      {{"ports", "--from", chineseFile.string(), "--dry-run"}, 0, false},
  };
  for (const auto& row : cases) {
    const std::string name = Joined(row.args);
    struct Seen {
      int status;
      std::vector<std::string> out, err, received;
    } seen[2];
    for (const bool onWindows : {false, true}) {
      std::vector<std::string> command = {"/usr/bin/env", "LANG=" + row.language};
      // What a run leaves the next (the reply ports' rests) in the test's own folder, as the
      // Linux build's is (tests/support/FreshRuntimeFolder.cpp): wine's own stays from run to run.
      if (onWindows) command.push_back("LOCALAPPDATA=Z:" + std::string(std::getenv("XDG_RUNTIME_DIR")));
      const std::vector<std::string> program = onWindows ? WindowsProgram("ctl/obrindelctl.exe") : std::vector<std::string>{OBRINDELCTL_PATH};
      command.insert(command.end(), program.begin(), program.end());
      command.insert(command.end(), row.args.begin(), row.args.end());
      const EmulatorProcess emulator(kCtlDevices, row.onLan ? "lab" : "");
      const ProgramRun run = RunProgram(command, row.input);
      std::string received;
      for (const std::string& line : emulator.LogLines()) received += line + "\n";
      seen[onWindows] = {run.status, Comparable(WithoutCsvTimes(run.out)), Comparable(run.err), Comparable(received)};
    }
    const Seen& onLinux = seen[0];
    const Seen& onWindows = seen[1];
    EXPECT_EQ(onLinux.status, row.status) << name << Joined(onLinux.out) << Joined(onLinux.err);
    EXPECT_EQ(onLinux.out.empty(), row.status == 2) << name;
    EXPECT_EQ(onLinux.received.empty(), !row.sends) << name << Joined(onLinux.received);
    EXPECT_EQ(onWindows.status, onLinux.status) << name << Joined(onWindows.err);
    EXPECT_EQ(Joined(onWindows.out), Joined(onLinux.out)) << name;
    EXPECT_EQ(Joined(onWindows.err), Joined(onLinux.err)) << name;
    EXPECT_EQ(Joined(onWindows.received), Joined(onLinux.received)) << name;
  }
}

// The Windows build warns of reply ports among Windows's dynamic ports, not among those of the
// Linux that wine runs on.
TEST_F(WindowsCtl, WarnsOfReplyPortsThatWindowsGivesOut) {
  const auto warning = [](const std::string& ports) {
    return "obrindelctl: warning: --reply-port " + ports +
           " overlaps the system's ephemeral ports 49152-65535, which it gives to any program's socket that asks for a free "
           "port: one may be taken when it is wanted; give ports outside them\n";
  };
  const struct {
    const char* given;
    std::string warned;
  } cases[] = {
      {"49145", warning("49145-49152")},
      {"60000-65535", warning("60000-65535")},
      {"49144", ""},
      {"40000", ""},  // among Linux's
  };
  for (const auto& row : cases) {
    std::vector<std::string> command = WindowsProgram("ctl/obrindelctl.exe");
    command.insert(command.end(), {"ports", "10.81.1.1", "--dry-run", "--reply-port", row.given});
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.status, 0) << row.given << ": " << run.err;
    EXPECT_EQ(run.err, row.warned) << row.given;
  }
}

// A sweep of a network this host is on: the system holds each datagram to an address that no host
// holds for some seconds, and meanwhile refuses more (Windows says WSAEWOULDBLOCK); the sweep waits
// out the refusals and misses no device.
TEST_F(WindowsCtl, ASweepWaitsOutTheSystemsRefusalsAndMissesNoDevice) {
  // A card of its own name, made once in the session (see SetUp).
  network.AddLan("sweep", "10.93.0.1", "10.93.0.10", 22);
  const std::vector<std::string> devices = {"10.93.0.10", "10.93.1.100", "10.93.2.30", "10.93.3.250"};
  for (std::size_t i = 1; i < devices.size(); ++i) network.AddHostAddress("sweep", devices[i] + "/22");
  const EmulatorProcess emulator({}, "sweep");
  std::vector<std::string> command = WindowsProgram("ctl/obrindelctl.exe");
  command.insert(command.end(), {"find", "--to", "10.93.0.0/22", "--rate", "200", "--wait", "1s"});
  const ProgramRun run = RunProgram(command);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> found;
  for (const std::string& line : Comparable(run.out)) found.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(found, devices) << run.out;
}

// Two cells with a device at 10.70.0.2 each, behind cards "v-north" and "v-south" (names made once
// in the session, see SetUp): the Windows build lists each with its card, reaches each alone by the
// card's name or its index, and refuses a card this host lacks, as the Linux build does.
TEST_F(WindowsCtl, NamesEachCellsDeviceWithItsCardAsTheLinuxBuildDoes) {
  network.AddLan("north", "10.70.0.1", "10.70.0.2");
  network.AddLan("south", "10.70.0.11", "10.70.0.2");
  const std::string southIndex = std::to_string(if_nametoindex("v-south"));
  const struct {
    std::vector<std::string> args;
    int status;
    std::size_t northGot, southGot;  // requests to 10.70.0.2, searches aside
    std::vector<std::string> onWindowsOnly = {};  // arguments of the Windows run instead
  } cases[] = {
      {{"find", "--wait", "500ms", "--json"}, 0, 0, 0},
      {{"ports", "10.70.0.2%v-south", "--json"}, 0, 0, 1},
      {{"set", "10.70.0.2%v-north", "--port", "eth1", "--mode", "2", "--checksum", "on"}, 0, 1, 0},
      {{"set", "--found", "--wait", "400ms", "--port", "eth1", "--mode", "2", "--checksum", "on"}, 0, 1, 1},
      // Windows names a card by its index too; the result names it as given.
      {{"ports", "10.70.0.2%v-south"}, 0, 0, 1, {"ports", "10.70.0.2%" + southIndex}},
      {{"ports", "10.70.0.2%v-west"}, 2, 0, 0},
  };
  for (const auto& row : cases) {
    const std::string name = Joined(row.args);
    std::vector<std::string> out[2], err[2];
    for (const bool onWindows : {false, true}) {
      std::vector<std::string> command = onWindows ? WindowsProgram("ctl/obrindelctl.exe") : std::vector<std::string>{OBRINDELCTL_PATH};
      const std::vector<std::string>& args = onWindows && !row.onWindowsOnly.empty() ? row.onWindowsOnly : row.args;
      command.insert(command.end(), args.begin(), args.end());
      const EmulatorProcess north({}, "north");
      const EmulatorProcess south({}, "south");
      const ProgramRun run = RunProgram(command);
      EXPECT_EQ(run.status, row.status) << name << onWindows << run.err;
      EXPECT_EQ(north.ReceivedByDevice()["10.70.0.2"].size(), row.northGot) << name << onWindows;
      EXPECT_EQ(south.ReceivedByDevice()["10.70.0.2"].size(), row.southGot) << name << onWindows;
      out[onWindows] = Comparable(run.out);
      err[onWindows] = Comparable(run.err);
    }
    if (!row.onWindowsOnly.empty()) {
      for (std::string& line : out[1]) line = std::regex_replace(line, std::regex("%" + southIndex + ":"), "%v-south:");
    }
    EXPECT_EQ(Joined(out[1]), Joined(out[0])) << name;
    EXPECT_EQ(Joined(err[1]), Joined(err[0])) << name;
  }
}

// Wine hands a console program SIGINT as the console's Ctrl-C event.
TEST_F(WindowsCtl, StopsAtCtrlCAsTheLinuxBuildDoes) {
  std::vector<std::string> out[2], err[2];
  for (const bool onWindows : {false, true}) {
    std::vector<std::string> command = onWindows ? WindowsProgram("ctl/obrindelctl.exe") : std::vector<std::string>{OBRINDELCTL_PATH};
    command.insert(command.end(), {"ports", "10.81.1.1", "10.81.1.2", "--timeout", "20s"});
    const EmulatorProcess emulator(kCtlDevices);
    RunningProgram program(command);
    ASSERT_TRUE(program.WaitForLines(5, std::chrono::seconds(10)));  // 10.81.1.1 and its four ports
    program.Signal(SIGINT);
    const ProgramRun run = program.Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.status, 130) << run.err;
    out[onWindows] = Comparable(run.out);
    err[onWindows] = Comparable(run.err);
  }
  EXPECT_EQ(Joined(out[1]), Joined(out[0]));
  EXPECT_EQ(Joined(err[1]), Joined(err[0]));
  EXPECT_NE(Joined(out[0]).find("10.81.1.2: stopped"), std::string::npos) << Joined(out[0]);
}

// The summary takes the place of the last one whole, as the system renames files; the deadline
// stops the run as Ctrl-C does, but for the exit status.
TEST_F(WindowsCtl, WritesTheSummaryAndKeepsTheDeadlineAsTheLinuxBuildDoes) {
  const std::filesystem::path summary = std::filesystem::temp_directory_path() / "obrindelctl-windows-summary.json";
  std::string written[2];
  std::vector<std::string> out[2], err[2];
  for (const bool onWindows : {false, true}) {
    std::ofstream(summary) << "the last run's\n";
    std::vector<std::string> command = onWindows ? WindowsProgram("ctl/obrindelctl.exe") : std::vector<std::string>{OBRINDELCTL_PATH};
    command.insert(command.end(), {"ports", "10.81.1.1", "10.81.1.2", "--timeout", "20s", "--deadline", "2s", "--summary", summary.string()});
    const EmulatorProcess emulator(kCtlDevices);
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.status, 1) << onWindows << run.err;
    std::ifstream file(summary);
    written[onWindows] = std::regex_replace(std::string(std::istreambuf_iterator<char>(file), {}), std::regex(R"("elapsedMs": \d+)"), "\"elapsedMs\": *");
    EXPECT_FALSE(std::filesystem::exists(summary.string() + ".tmp")) << onWindows;
    out[onWindows] = Comparable(run.out);
    err[onWindows] = Comparable(run.err);
  }
  EXPECT_EQ(written[0], R"({"command": "ports", "devices": 2, "lines": 2, "results": {"ok": 1, "stopped": 1}, "changed": 0, "unanswered": 1, "elapsedMs": *, "exit": 1})"
                        "\n");
  EXPECT_EQ(written[1], written[0]);
  EXPECT_EQ(Joined(out[1]), Joined(out[0]));
  EXPECT_EQ(Joined(err[1]), Joined(err[0]));
  std::filesystem::remove(summary);
}

}  // namespace
}  // namespace obrindel::testing
