// obrindelctl on 10,000 emulated devices that answer after 20 ms: `set --verify` at --parallel
// 256, every device configured and read back, against the ideal for that many requests in flight;
// then with 1% of requests left unanswered, which retries must make up for. Prints each figure
// with its target. Given another obrindelctl (an earlier build), runs both by turns, three times
// each, on the same devices and prints them side by side.
//   ctl_bench [EARLIER_OBRINDELCTL]
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

using namespace obrindel::testing;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDevices = 10000;
constexpr int kParallel = 256;
constexpr int kDelayMs = 20;
// Every device costs this many requests when none is repeated, 20,000 in all; the ideal time, the
// retries and the processor time a request all build on it.
constexpr int kRoundTrips = 2;  // the configuration and the query that verifies it

// What one run of the program gives: time, status, memory and processor time from its process, the
// two counts from its output lines. The status is -1 until a run fills it in.
struct Figures {
  double seconds = 0;
  int status = -1;
  int configured = 0;  // "ok": configured and read back as sent
  // Summed over the devices, first attempts and repeats together.
  long tries = 0;
  long peakKiB = 0;
  double cpuSeconds = 0;
};

// Each call has an emulator of its own, which lives until the figures are complete, so no run
// meets one that an earlier run has used.
Figures SetOnEveryDevice(const std::string& program, const std::string& devices, const std::vector<std::string>& emulatorOptions) {
  std::vector<std::string> options = {"--delay", std::to_string(kDelayMs)};
  options.insert(options.end(), emulatorOptions.begin(), emulatorOptions.end());
  EmulatorProcess emulator(options);
  // Taken after the emulator is constructed, so that its construction does not count as the
  // program's time.
  const auto start = Clock::now();
  const ProgramRun run = RunningProgram({program, "set", "--from", devices, "--port", "eth1", "--mode", "2",
                                         "--checksum", "on", "--verify", "--parallel", std::to_string(kParallel), "--json"})
                             .Finish(std::chrono::minutes(5));
  Figures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.status = run.status;
  figures.peakKiB = run.peakKiB;
  figures.cpuSeconds = run.cpuSeconds;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // Each output line must be one JSON object with `result` and `tries`; parse() throws on a line
    // that is not JSON, and nothing here catches it.
    const nlohmann::json result = nlohmann::json::parse(line);
    if (result["result"] == "ok") ++figures.configured;
    figures.tries += result["tries"].get<long>();
  }
  return figures;
}

}  // namespace

// The run of three whose wall time is the middle one.
Figures Middle(std::vector<Figures> runs) {
  // Whole runs are sorted, not single columns, so the memory and processor time shown belong to
  // the same run as the middle time.
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  // Three runs give index 1; the list must not be empty.
  return runs[runs.size() / 2];
}

int main(int argc, char** argv) {
  TestNetwork network;
  network.AddLocalRange("10.80.0.0/16");
  const std::string devices = (std::filesystem::temp_directory_path() / "obrindelctl-bench-devices").string();
  {
    // The enclosing block closes the file, and so writes out its buffer, before any run reads it.
    std::ofstream list(devices);
    const std::uint32_t first = asio::ip::make_address_v4("10.80.0.1").to_uint();
    for (int i = 0; i < kDevices; ++i) list << asio::ip::address_v4(first + static_cast<std::uint32_t>(i)).to_string() << "\n";
  }
  // The integer division rounds up to whole waves: (10000 + 255) / 256 is 40, and 2 round trips x
  // 40 waves x 20 ms make 1.6 s. Dividing by 1000.0 comes last and gives the fraction.
  const double ideal = kRoundTrips * ((kDevices + kParallel - 1) / kParallel) * kDelayMs / 1000.0;

  if (argc > 1) {
    // This build and the earlier one by turns, so that the machine's load falls on both alike.
    std::vector<Figures> earlier, now;
    for (int round = 0; round < 3; ++round) {
      earlier.push_back(SetOnEveryDevice(argv[1], devices, {}));
      now.push_back(SetOnEveryDevice(OBRINDELCTL_PATH, devices, {}));
    }
    const Figures before = Middle(earlier);
    const Figures after = Middle(now);
    // Microseconds for each of the 20,000 requests needed without repeats: 2 s of processor time
    // come to 100 us. Retries are not in the divisor, so they raise the figure.
    const auto perRequest = [](const Figures& figures) { return figures.cpuSeconds * 1e6 / (kRoundTrips * kDevices); };
    std::printf("obrindelctl set --verify on %d devices answering after %d ms, --parallel %d: this build beside %s,\n", kDevices,
                kDelayMs, kParallel, argv[1]);
    std::printf("by turns, the middle of three runs each\n");
    std::printf("                                 earlier      this build\n");
    std::printf("  configured and verified        %6d       %6d\n", before.configured, after.configured);
    std::printf("  wall time / ideal              %9.2f    %9.2f    target: 1.15 or less\n", before.seconds / ideal,
                after.seconds / ideal);
    // The number in brackets is this build's share of the earlier one's time; 0.50 or less meets
    // the target.
    std::printf("  processor time a request       %7.1f us   %7.1f us   target: half the earlier's or less (%.2f)\n",
                perRequest(before), perRequest(after), perRequest(after) / perRequest(before));
    std::printf("  peak memory                    %7.1f MiB  %7.1f MiB\n", before.peakKiB / 1024.0, after.peakKiB / 1024.0);
    std::filesystem::remove(devices);
    // The status does not depend on the figures: a missed target shows only in the printed lines.
    return 0;
  }

  const Figures all = SetOnEveryDevice(OBRINDELCTL_PATH, devices, {});
  std::printf("obrindelctl set --verify on %d devices answering after %d ms, --parallel %d\n", kDevices, kDelayMs, kParallel);
  std::printf("  configured and verified        %6d of %d   target: all (exit status %d)\n", all.configured, kDevices, all.status);
  std::printf("  wall time                      %9.2f s       ideal %.2f s (%d round trips x %d waves x %d ms)\n", all.seconds,
              ideal, kRoundTrips, (kDevices + kParallel - 1) / kParallel, kDelayMs);
  std::printf("  wall time / ideal              %9.2f         target: 1.15 or less\n", all.seconds / ideal);
  // What goes beyond the 20,000 first attempts: 20,150 tries print as 150.
  std::printf("  retries                        %6ld\n", all.tries - kRoundTrips * kDevices);
  std::printf("  peak memory of obrindelctl     %9.1f MiB\n", all.peakKiB / 1024.0);
  std::printf("  processor time of obrindelctl  %9.2f s       %.0f us a request; the machine's load decides the rest\n",
              all.cpuSeconds, all.cpuSeconds * 1e6 / (kRoundTrips * kDevices));

  // With 1% unanswered, about 200 of the 20,000 requests need a second try. If losses are
  // independent, all three attempts fail for one request in a million, so every device can still
  // be expected to succeed.
  const Figures lossy = SetOnEveryDevice(OBRINDELCTL_PATH, devices, {"--unanswered", "0.01"});
  std::printf("the same with 1%% of requests unanswered (300 ms time-out, 2 retries)\n");
  std::printf("  configured and verified        %6d of %d   target: all (exit status %d)\n", lossy.configured, kDevices,
              lossy.status);
  std::printf("  retries                        %6ld         about 1%% of %d requests\n", lossy.tries - kRoundTrips * kDevices,
              kRoundTrips * kDevices);
  // Printed without an ideal, which leaves time-outs out of account: one of 300 ms lasts as long
  // as 15 answers at 20 ms.
  std::printf("  wall time                      %9.2f s\n", lossy.seconds);
  std::printf("  peak memory of obrindelctl     %9.1f MiB\n", lossy.peakKiB / 1024.0);
  std::filesystem::remove(devices);
}
