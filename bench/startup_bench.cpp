// Start-up: time from starting the process to its window first shown, and peak memory by then,
// for the tool, for a bare Qt window, and for a plain Qt window with the tool's thirteen controls,
// in the same run. Prints medians and the tool's ratios to each.
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using obrindel::testing::ChildProcess;
using obrindel::testing::SpawnWithOutputPipe;

namespace {

// One run's result. The peak is the number the probe prints from ru_maxrss, which Linux counts in
// KiB, so no conversion is made here.
struct Start {
  double milliseconds;
  long peakKiB;
};

Start StartOnce(std::vector<std::string> command) {
  // Read before the spawn, so that creating the process and loading its libraries count as part of
  // the start-up.
  const auto started = std::chrono::steady_clock::now();
  const ChildProcess child = SpawnWithOutputPipe(std::move(command));
  std::string line;
  // Reading a byte at a time ends the loop as soon as the newline arrives, so the second clock
  // reading does not wait for the probe to exit. A probe that dies early ends the loop too, with a
  // line that sscanf then refuses.
  char c = 0;
  while (read(child.output, &c, 1) == 1 && c != '\n') line += c;
  const auto shown = std::chrono::steady_clock::now();
  close(child.output);
  // Waiting for the exit keeps one probe's shutdown out of the next run's time.
  waitpid(child.pid, nullptr, 0);
  long peak = 0;
  if (std::sscanf(line.c_str(), "shown %ld", &peak) != 1) throw std::runtime_error("probe said: " + line);
  return {std::chrono::duration<double, std::milli>(shown - started).count(), peak};
}

// Takes a copy, since sorting reorders it. Of 15 values it returns the one at index 7, with seven
// on either side; the vector must not be empty.
template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_bench PROBE\n");
    return 2;
  }
  constexpr int kRuns = 15;
  const char* const modes[] = {"", "--bare", "--same-controls"};
  std::vector<double> times[3];
  std::vector<long> peaks[3];
  StartOnce({argv[1]});  // warms the page cache
  for (int run = 0; run < kRuns; ++run) {
    // The modes take turns within a round, so a machine that slows down during the benchmark slows
    // all three alike.
    for (int mode = 0; mode < 3; ++mode) {
      const Start start = StartOnce(mode == 0 ? std::vector<std::string>{argv[1]}
                                              : std::vector<std::string>{argv[1], modes[mode]});
      times[mode].push_back(start.milliseconds);
      peaks[mode].push_back(start.peakKiB);
    }
  }
  const double tool = Median(times[0]), bare = Median(times[1]), same = Median(times[2]);
  const long toolPeak = Median(peaks[0]), barePeak = Median(peaks[1]), samePeak = Median(peaks[2]);
  std::printf("start-up, median of %d runs each\n", kRuns);
  std::printf("  time to window shown   tool %6.1f ms    bare Qt window %6.1f ms    ratio %.2f   target: 1.2 or less\n",
              tool, bare, tool / bare);
  std::printf("                                           Qt window, same controls %6.1f ms    ratio %.2f\n", same,
              tool / same);
  std::printf("  peak memory            tool %6ld KiB   bare Qt window %6ld KiB   ratio %.2f   target: 1.2 or less\n",
              toolPeak, barePeak, static_cast<double>(toolPeak) / barePeak);
  std::printf("                                           Qt window, same controls %6ld KiB   ratio %.2f\n", samePeak,
              static_cast<double>(toolPeak) / samePeak);
  return 0;
}
