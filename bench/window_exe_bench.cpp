// The Windows window (obrindel.exe) under wine at its largest: a burst of 65,536 distinct devices
// answering one search from the emulator on a LAN, all of them listed, in the order they answered,
// and then the device list opened at 65,536 entries. Prints each figure beside its target. Run by
// bench/windows-window, inside a display and a wine session of its own.
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TestNetwork.h"
#include "tests/windows/WindowUnderWine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  // Answers a second (0: back to back): the kernel drops what a receiver does not take in time,
  // and a program under wine takes each datagram more slowly than a Linux one.
  const std::string rate = argc > 1 ? argv[1] : "10000";
  try {
    TestNetwork network;
    network.AddLan("burst", "10.9.7.1", "10.9.7.2");
    const EmulatorProcess devices({"--announce", "10.110.0.1", "--devices", std::to_string(kDevices), "--rate", rate}, "burst");
    const VirtualDisplay display;
    const WindowUnderWine window({"LANG=en_US.UTF-8"});
    const long dropsBefore = ReceiveBufferDrops();
    const auto asked = std::chrono::steady_clock::now();
    window.Click(kFind);
    // Until the list stops growing for a few seconds.
    int listed = 0;
    auto lastGrew = std::chrono::steady_clock::now();
    auto lastListed = lastGrew;
    while (std::chrono::steady_clock::now() - lastGrew < 5s && listed < kDevices) {
      std::this_thread::sleep_for(250ms);
      const int now = window.Read().Control(kDeviceIps).count;
      if (now != listed) {
        listed = now;
        lastGrew = lastListed = std::chrono::steady_clock::now();
      }
    }
    const std::vector<std::string> items = window.Items(kDeviceIps);
    // In order: each entry answered after the one before it (the devices answer in the order of
    // their addresses), whatever the kernel dropped between them.
    bool inOrder = static_cast<int>(items.size()) == listed;
    for (std::size_t i = 1; inOrder && i < items.size(); ++i) inOrder = AddressNumber(items[i - 1]) < AddressNumber(items[i]);
    const double seconds = std::chrono::duration<double>(lastListed - asked).count();
    std::printf("burst of %d distinct devices answering one search at %s answers a second, under wine\n", kDevices, rate.c_str());
    std::printf("  devices listed: %d of %d (%s), the last %.1f s after the click; %ld dropped by the kernel   target: all, in order\n",
                listed, kDevices, inOrder ? "in the order they answered" : "NOT in the order they answered", seconds,
                ReceiveBufferDrops() - dropsBefore);
    // The median of five openings, the list closed between them.
    std::vector<double> opened;
    for (int i = 0; i < 5; ++i) {
      opened.push_back(window.OpenList(kDeviceIps));
      window.Keys("Escape");
    }
    std::sort(opened.begin(), opened.end());
    std::printf("  device list opened at %d entries: %.1f ms (median of 5; %.1f to %.1f)   target: %.0f ms or less\n", listed, opened[2],
                opened.front(), opened.back(), kTargetOpenMs);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_exe_bench: %s\n", e.what());
    return 1;
  }
}
