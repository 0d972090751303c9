// The Windows window (obrindel.exe) under wine at its largest: a burst of 65,536 distinct devices
// answering one search from the emulator on a LAN, all of them listed, in the order they answered,
// and then the device list opened at 65,536 entries. Each rate of answers given (0: back to back,
// as fast as the emulator sends) runs against this build and, where OBRINDEL_WINDOWS_BUILD_BEFORE
// names an earlier Windows build, against that one by turns. Prints each figure beside its target.
// Run by bench/windows-window, inside a display and a wine session of its own.
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TestNetwork.h"
#include "tests/windows/WindowUnderWine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <exception>
#include <string>
#include <thread>
#include <vector>

using namespace obrindel::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kDevices = 65536;
constexpr double kTargetOpenMs = 100;

// A dotted quad as a number, for the order of the emulator's devices (10.110.0.1 on); 0 for any
// other text.
unsigned AddressNumber(const std::string& text) {
  unsigned parts[4] = {};
  char end = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) return 0;
  return parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
}

struct Burst {
  int listed = 0;
  bool inOrder = false;
  double seconds = 0;  // from the click to the last entry listed
  long kernelDrops = 0;
  std::vector<double> openings;  // ms, sorted: the device list opened five times, where asked for
};

// One search of a fresh window of the Windows build in `build`, the emulator's devices answering
// at `rate` a second; then, if `openings`, the device list opened five times, closed between them.
Burst Search(const std::string& build, const std::string& rate, bool openings = false) {
  setenv("OBRINDEL_WINDOWS_BUILD", build.c_str(), 1);
  TestNetwork network;
  network.AddLan("burst", "10.9.7.1", "10.9.7.2");
  const EmulatorProcess devices({"--announce", "10.110.0.1", "--devices", std::to_string(kDevices), "--rate", rate}, "burst");
  const WindowUnderWine window({"LANG=en_US.UTF-8"});
  const long dropsBefore = ReceiveBufferDrops();
  const auto asked = std::chrono::steady_clock::now();
  window.Click(kFind);
  // Until the list stops growing for a few seconds.
  Burst burst;
  auto lastGrew = std::chrono::steady_clock::now();
  auto lastListed = lastGrew;
  while (std::chrono::steady_clock::now() - lastGrew < 5s && burst.listed < kDevices) {
    std::this_thread::sleep_for(250ms);
    const int now = window.Read().Control(kDeviceIps).count;
    if (now != burst.listed) {
      burst.listed = now;
      lastGrew = lastListed = std::chrono::steady_clock::now();
    }
  }
  burst.kernelDrops = ReceiveBufferDrops() - dropsBefore;
  const std::vector<std::string> items = window.Items(kDeviceIps);
  // In order: each entry answered after the one before it (the devices answer in the order of
  // their addresses), whatever the kernel dropped between them.
  burst.inOrder = static_cast<int>(items.size()) == burst.listed;
  for (std::size_t i = 1; burst.inOrder && i < items.size(); ++i) {
    burst.inOrder = AddressNumber(items[i - 1]) < AddressNumber(items[i]);
  }
  burst.seconds = std::chrono::duration<double>(lastListed - asked).count();
  for (int i = 0; openings && i < 5; ++i) {
    burst.openings.push_back(window.OpenList(kDeviceIps));
    window.Keys("Escape");
  }
  std::sort(burst.openings.begin(), burst.openings.end());
  return burst;
}

void PrintBurst(const char* which, const Burst& burst) {
  std::printf("  %-7s devices listed: %5d of %d (%s), the last %.1f s after the click; %ld dropped by the kernel   target: all, in order\n",
              which, burst.listed, kDevices, burst.inOrder ? "in the order they answered" : "NOT in the order they answered",
              burst.seconds, burst.kernelDrops);
  if (burst.openings.empty()) return;
  std::printf("  %-7s device list opened at %d entries: %.1f ms (median of 5; %.1f to %.1f)   target: %.0f ms or less\n", which,
              burst.listed, burst.openings[2], burst.openings.front(), burst.openings.back(), kTargetOpenMs);
}

}  // namespace

int main(int argc, char** argv) {
  // Answers a second (0: back to back): the kernel drops what a receiver does not take in time,
  // and a program under wine takes each datagram more slowly than a Linux one.
  std::vector<std::string> rates(argv + 1, argv + argc);
  if (rates.empty()) rates = {"0", "20000", "10000"};
  const char* current = std::getenv("OBRINDEL_WINDOWS_BUILD");
  const char* before = std::getenv("OBRINDEL_WINDOWS_BUILD_BEFORE");
  if (current == nullptr) {
    std::fprintf(stderr, "window_exe_bench: OBRINDEL_WINDOWS_BUILD is not set: run it with bench/windows-window\n");
    return 1;
  }
  const std::string build = current;
  try {
    const VirtualDisplay display;
    for (const std::string& rate : rates) {
      std::printf("burst of %d distinct devices answering one search %s, under wine\n", kDevices,
                  rate == "0" ? "back to back" : ("at " + rate + " answers a second").c_str());
      // The list opened once per build, at the last rate (by default the one that lists them all).
      const bool openings = &rate == &rates.back();
      if (before != nullptr) PrintBurst("before:", Search(before, rate, openings));
      PrintBurst(before != nullptr ? "after:" : "", Search(build, rate, openings));
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_exe_bench: %s\n", e.what());
    return 1;
  }
}
