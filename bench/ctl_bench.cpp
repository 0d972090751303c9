// obrindelctl on 10,000 emulated devices that answer after 20 ms: `set --verify` at --parallel
// 256, every device configured and read back, against the ideal for that many requests in flight;
// then with 1% of requests left unanswered, which retries must make up for. Prints each figure
// with its target. Given another obrindelctl (an earlier build), runs both by turns, three times
// each, on the same devices and prints them side by side. With --reference, runs it by turns with
// reference_client, a plain client written from the protocol alone, five times each at
// --parallel 256 and 1024, and with an earlier obrindelctl too where one is given, all side by
// side; then obrindelctl's peak memory for a dry run of 1,000,000 lines and for --verify on a /16.
// With --memory, obrindelctl's peak memory against its targets, beside an earlier build's where
// given.
//   ctl_bench [EARLIER_OBRINDELCTL | --reference [EARLIER_OBRINDELCTL] | --memory [EARLIER_OBRINDELCTL]]
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace obrindel::testing;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDevices = 10000;
constexpr int kParallel = 256;
constexpr int kWideParallel = 1024;  // the second width of --reference
constexpr int kDelayMs = 20;
constexpr int kRoundTrips = 2;  // the configuration and the query that verifies it
constexpr long kDryRunLines = 1000000;  // the most a list may have
constexpr long kSlash16Hosts = 65534;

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

std::vector<std::string> CtlCommand(const std::string& program, const std::string& devices, int parallel) {
  return {program, "set", "--from", devices, "--port", "eth1", "--mode", "2", "--checksum", "on", "--verify", "--parallel",
          std::to_string(parallel), "--json"};
}

// obrindelctl's time-out and retries, which it takes by default.
std::vector<std::string> ReferenceCommand(const std::string& devices, int parallel) {
  return {REFERENCE_CLIENT_PATH, "--from", devices, "--parallel", std::to_string(parallel), "--timeout", "300", "--retries", "2"};
}

// Both programs write a JSON line a device with "result" and "tries".
void Count(const std::string& out, Figures& figures) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json result = nlohmann::json::parse(line);
    if (result["result"] == "ok") ++figures.configured;
    figures.tries += result["tries"].get<long>();
  }
}

// Runs `command` to its end through peak_memory, which takes its peak memory apart from this
// process's: the figure that RunningProgram takes from the kernel is never less than this
// process's own peak.
ProgramRun RunMeasured(const std::vector<std::string>& command) {
  const std::string figure = (std::filesystem::temp_directory_path() / "obrindelctl-bench-peak").string();
  std::filesystem::remove(figure);
  std::vector<std::string> measured = {PEAK_MEMORY_PATH, figure};
  measured.insert(measured.end(), command.begin(), command.end());
  ProgramRun run = RunningProgram(measured).Finish(std::chrono::minutes(5));
  std::ifstream peak(figure);
  if (!(peak >> run.peakKiB)) run.peakKiB = -1;
  std::filesystem::remove(figure);
  return run;
}

Figures SetOnEveryDevice(const std::vector<std::string>& command, const std::vector<std::string>& emulatorOptions = {}) {
  std::vector<std::string> options = {"--delay", std::to_string(kDelayMs)};
  options.insert(options.end(), emulatorOptions.begin(), emulatorOptions.end());
  EmulatorProcess emulator(options);
  const auto start = Clock::now();
  const ProgramRun run = RunMeasured(command);
  Figures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.status = run.status;
  figures.peakKiB = run.peakKiB;
  figures.cpuSeconds = run.cpuSeconds;
  Count(run.out, figures);
  return figures;
}

Figures SetOnEveryDevice(const std::string& program, const std::string& devices, const std::vector<std::string>& emulatorOptions) {
  return SetOnEveryDevice(CtlCommand(program, devices, kParallel), emulatorOptions);
}

// `program` as found on the search path, or empty.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// System calls a request, all threads' and the start-up's, in a run of its own under `strace -c
// -f`, which slows the program down too much for its times to count; -1 without strace.
double SystemCallsPerRequest(const std::vector<std::string>& command) {
  const std::string strace = OnPath("strace");
  if (strace.empty()) return -1;
  const std::string summary = (std::filesystem::temp_directory_path() / "obrindelctl-bench-strace").string();
  std::vector<std::string> traced = {strace, "-f", "-c", "-o", summary, "--"};
  traced.insert(traced.end(), command.begin(), command.end());
  const Figures figures = SetOnEveryDevice(traced);
  // The summary's last line: "100.00 SECONDS USECS/CALL CALLS [ERRORS] total".
  std::ifstream lines(summary);
  long calls = -1;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> columns;
    for (std::string word; words >> word;) columns.push_back(word);
    if (columns.size() >= 5 && columns.back() == "total") calls = std::stol(columns[3]);
  }
  std::filesystem::remove(summary);
  if (calls < 0 || figures.tries == 0) return -1;
  return static_cast<double>(calls) / static_cast<double>(figures.tries);
}

// `count` addresses counting up from `first`, one a line; with `hostsOnly`, none that ends in .0
// or .255.
void WriteDevices(const std::string& path, const std::string& first, long count, bool hostsOnly = false) {
  std::ofstream list(path);
  std::uint32_t address = asio::ip::make_address_v4(first).to_uint();
  for (long written = 0; written < count; ++address) {
    if (hostsOnly && ((address & 0xff) == 0 || (address & 0xff) == 0xff)) continue;
    list << asio::ip::address_v4(address).to_string() << "\n";
    ++written;
  }
}

double Ideal(long devices, int parallel) {
  return kRoundTrips * static_cast<double>((devices + parallel - 1) / parallel) * kDelayMs / 1000.0;
}

// The run of three whose wall time is the middle one.
Figures Middle(std::vector<Figures> runs) {
  // Whole runs are sorted, not single columns, so the memory and processor time shown belong to
  // the same run as the middle time.
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  // Three runs give index 1; the list must not be empty.
  return runs[runs.size() / 2];
}

// The middle of the runs' processor times, each run's own: the processor time of the run whose
// wall time is the middle one moves with the load more than the middle of them all.
double MiddleProcessorTime(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.cpuSeconds < b.cpuSeconds; });
  return runs[runs.size() / 2].cpuSeconds;
}

double PerRequest(const Figures& figures) { return figures.cpuSeconds * 1e6 / (kRoundTrips * kDevices); }

// obrindelctl and reference_client by turns, five times each, so that the machine's load falls
// on both alike; with `earlier` (another obrindelctl), that one too, in the same turns.
void BesideTheReference(const std::string& devices, int parallel, const std::string& earlier) {
  constexpr int kRounds = 5;
  std::vector<Figures> references, earliers, ctls;
  for (int round = 0; round < kRounds; ++round) {
    references.push_back(SetOnEveryDevice(ReferenceCommand(devices, parallel)));
    if (!earlier.empty()) earliers.push_back(SetOnEveryDevice(CtlCommand(earlier, devices, parallel)));
    ctls.push_back(SetOnEveryDevice(CtlCommand(OBRINDELCTL_PATH, devices, parallel)));
  }
  Figures reference = Middle(references);
  Figures ctl = Middle(ctls);
  const bool before = !earlier.empty();
  Figures was = before ? Middle(earliers) : Figures{};
  reference.cpuSeconds = MiddleProcessorTime(references);
  ctl.cpuSeconds = MiddleProcessorTime(ctls);
  if (before) was.cpuSeconds = MiddleProcessorTime(earliers);
  const double ideal = Ideal(kDevices, parallel);
  // A row of figures: the reference's, the earlier build's where there is one, this build's.
  const auto row = [&](const char* label, const char* format, double ofReference, double ofEarlier, double ofCtl,
                       const std::string& after = "") {
    std::printf("  %-30s", label);
    std::printf(format, ofReference);
    if (before) std::printf(format, ofEarlier);
    std::printf(format, ofCtl);
    std::printf("%s\n", after.c_str());
  };
  const auto ratios = [&](const char* label, double earlierRatio, double ctlRatio, const char* target) {
    std::printf("  %-30s%13s", label, "");
    if (before) std::printf("%13.2f", earlierRatio);
    std::printf("%13.2f    target: %s\n", ctlRatio, target);
  };
  std::printf("--parallel %d: ideal %.2f s (%d round trips x %d waves x %d ms)\n", parallel, ideal, kRoundTrips,
              (kDevices + parallel - 1) / parallel, kDelayMs);
  std::printf("  %-30s%13s%s%13s\n", "", "reference", before ? "      earlier" : "", "obrindelctl");
  row("configured and verified", "%13.0f", reference.configured, was.configured, ctl.configured, "    target: all");
  row("retries", "%13.0f", static_cast<double>(reference.tries - kRoundTrips * kDevices),
      static_cast<double>(was.tries - kRoundTrips * kDevices), static_cast<double>(ctl.tries - kRoundTrips * kDevices));
  row("wall time, s", "%13.2f", reference.seconds, was.seconds, ctl.seconds);
  row("wall time / ideal", "%13.2f", reference.seconds / ideal, was.seconds / ideal, ctl.seconds / ideal);
  ratios("obrindelctl's / the reference's", was.seconds / reference.seconds, ctl.seconds / reference.seconds, "1.05 or less");
  row("processor time a request, us", "%13.1f", PerRequest(reference), PerRequest(was), PerRequest(ctl));
  ratios("obrindelctl's / the reference's", PerRequest(was) / PerRequest(reference), PerRequest(ctl) / PerRequest(reference),
         "1.5 or less");
  const double referenceCalls = SystemCallsPerRequest(ReferenceCommand(devices, parallel));
  const double earlierCalls = before ? SystemCallsPerRequest(CtlCommand(earlier, devices, parallel)) : 0;
  const double ctlCalls = SystemCallsPerRequest(CtlCommand(OBRINDELCTL_PATH, devices, parallel));
  if (referenceCalls > 0 && ctlCalls > 0) {
    row("system calls a request", "%13.2f", referenceCalls, earlierCalls, ctlCalls, "    strace -c -f, a run each of its own");
  }
  row("peak memory, MiB", "%13.1f", reference.peakKiB / 1024.0, was.peakKiB / 1024.0, ctl.peakKiB / 1024.0);
}

// obrindelctl's peak memory with the longest list it takes, sending nothing, and on every host of
// a /16; printed, not held to the targets.
void PeakMemory() {
  const std::filesystem::path scratch = std::filesystem::temp_directory_path();
  const std::string longest = (scratch / "obrindelctl-bench-longest").string();
  WriteDevices(longest, "10.0.0.1", kDryRunLines, true);
  std::vector<std::string> dryRun = CtlCommand(OBRINDELCTL_PATH, longest, kParallel);
  dryRun.push_back("--dry-run");
  // The dry run's 200 MB of requests go to /dev/null, not into this process.
  std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null"};
  command.insert(command.end(), dryRun.begin(), dryRun.end());
  const auto start = Clock::now();
  const ProgramRun dry = RunMeasured(command);
  const double drySeconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(longest);

  const std::string slash16 = (scratch / "obrindelctl-bench-slash16").string();
  WriteDevices(slash16, "10.80.0.1", kSlash16Hosts);
  const Figures ctl = SetOnEveryDevice(CtlCommand(OBRINDELCTL_PATH, slash16, kParallel));
  const Figures reference = SetOnEveryDevice(ReferenceCommand(slash16, kParallel));
  std::filesystem::remove(slash16);

  std::printf("peak memory of obrindelctl\n");
  const std::string dryLabel = "set --dry-run, a list of " + std::to_string(kDryRunLines) + " lines";
  const std::string verifyLabel = "set --verify on " + std::to_string(kSlash16Hosts) + " devices, --parallel " + std::to_string(kParallel);
  std::printf("  %-46s %7.1f MiB   target: 64 MiB or less (exit status %d, %.1f s)\n", dryLabel.c_str(), dry.peakKiB / 1024.0,
              dry.status, drySeconds);
  std::printf("  %-46s %7.1f MiB   target: 24 MiB or less\n", verifyLabel.c_str(), ctl.peakKiB / 1024.0);
  std::printf("    %d of %ld configured and verified in %.1f s, %.2f of the ideal; reference_client %.1f MiB, %.1f s\n",
              ctl.configured, kSlash16Hosts, ctl.seconds, ctl.seconds / Ideal(kSlash16Hosts, kParallel),
              reference.peakKiB / 1024.0, reference.seconds);
}

// Peak memory of one run of each build, in MiB, and its exit status.
struct Peaks {
  double earlier = -1;
  double now = -1;
  int earlierStatus = -1;
  int nowStatus = -1;
};

// `command` (its program first, replaced by each build's), its output to /dev/null and its
// input from `input` where given, run with each build by turns.
Peaks PeaksOf(const std::string& earlier, std::vector<std::string> command, const std::string& input = {}) {
  Peaks peaks;
  for (const std::string& program : {earlier, std::string(OBRINDELCTL_PATH)}) {
    if (program.empty()) continue;
    command[0] = program;
    std::vector<std::string> shell = {"/bin/sh", "-c",
                                      input.empty() ? "exec \"$0\" \"$@\" >/dev/null" : "exec \"$0\" \"$@\" <\"$OBRINDEL_BENCH_INPUT\" >/dev/null"};
    shell.insert(shell.end(), command.begin(), command.end());
    setenv("OBRINDEL_BENCH_INPUT", input.c_str(), 1);
    const ProgramRun run = RunMeasured(shell);
    (program == earlier ? peaks.earlier : peaks.now) = run.peakKiB / 1024.0;
    (program == earlier ? peaks.earlierStatus : peaks.nowStatus) = run.status;
  }
  return peaks;
}

void PrintPeaks(const std::string& label, const Peaks& peaks, double target) {
  std::printf("  %-52s %8.1f MiB %8.1f MiB   target: %.0f MiB or less%s (exit status %d, %d)\n", label.c_str(), peaks.earlier,
              peaks.now, target, peaks.now <= target ? "" : ": MISSED", peaks.earlierStatus, peaks.nowStatus);
}

// `--memory`: peak memory for a million lines sent nothing (a dry run of set and of check, from a
// file and from standard input) and for set --verify on every host of a /16, against the targets.
void MemoryTargets(const std::string& earlier) {
  const std::filesystem::path scratch = std::filesystem::temp_directory_path();
  const std::string longest = (scratch / "obrindelctl-bench-longest").string();
  WriteDevices(longest, "10.0.0.1", kDryRunLines, true);
  std::printf("peak memory of obrindelctl: %s beside this build\n", earlier.empty() ? "(no earlier build)" : earlier.c_str());
  std::printf("  %-52s %12s %12s\n", "", "earlier", "this build");
  const std::string lines = std::to_string(kDryRunLines) + " lines";
  std::vector<std::string> set = CtlCommand(OBRINDELCTL_PATH, longest, kParallel);
  set.push_back("--dry-run");
  PrintPeaks("set --dry-run, " + lines + " from a file", PeaksOf(earlier, set), 64);
  std::vector<std::string> fromInput = set;
  fromInput[3] = "-";
  PrintPeaks("set --dry-run, " + lines + " from standard input", PeaksOf(earlier, fromInput, longest), 64);
  const std::vector<std::string> check = {OBRINDELCTL_PATH, "check", "--from", longest, "--port", "eth1", "--mode", "2", "--dry-run", "--json"};
  PrintPeaks("check --dry-run, " + lines + " from a file", PeaksOf(earlier, check), 64);
  std::filesystem::remove(longest);

  const std::string slash16 = (scratch / "obrindelctl-bench-slash16").string();
  WriteDevices(slash16, "10.80.0.1", kSlash16Hosts);
  EmulatorProcess emulator({"--delay", std::to_string(kDelayMs)});
  const std::string devices = std::to_string(kSlash16Hosts) + " devices";
  PrintPeaks("set --verify on " + devices + ", --parallel " + std::to_string(kParallel), PeaksOf(earlier, CtlCommand(OBRINDELCTL_PATH, slash16, kParallel)), 24);
  std::vector<std::string> checkAll = {OBRINDELCTL_PATH, "check", "--from", slash16, "--port", "eth1", "--mode", "2", "--parallel",
                                       std::to_string(kParallel), "--json"};
  PrintPeaks("check on " + devices + ", --parallel " + std::to_string(kParallel), PeaksOf(earlier, checkAll), 24);
  std::filesystem::remove(slash16);

  // Lines sent: `ports` ports of each of kManyDevices devices, a line for each port, every
  // device's first port before any device's second, against devices with those ports.
  constexpr long kManyDevices = 99999;  // the emulator answers for 100,000 devices at most
  const auto portsOfMany = [&](int ports, const std::string& command, double target) {
    const std::string table = (scratch / "obrindelctl-bench-table").string();
    nlohmann::json entries = nlohmann::json::array();
    for (int port = 0; port < ports; ++port) {
      entries.push_back({{"name", std::string("e").append(std::to_string(port))}, {"mode", 0}, {"ipMode", 0}, {"ip", ""}, {"nwMask", ""}, {"gateway", ""},
                         {"hardwareChecksum", true}});
    }
    std::ofstream(table) << entries.dump();
    const std::string lines = (scratch / "obrindelctl-bench-ports").string();
    {
      std::ofstream list(lines);
      for (int port = 0; port < ports; ++port) {
        std::uint32_t address = asio::ip::make_address_v4("10.80.0.1").to_uint();
        for (long written = 0; written < kManyDevices; ++address) {
          if ((address & 0xff) == 0 || (address & 0xff) == 0xff) continue;
          list << asio::ip::address_v4(address).to_string() << ",e" << port << "\n";
          ++written;
        }
      }
    }
    EmulatorProcess many({"--table", table});
    const std::string label = command + ", " + std::to_string(kManyDevices * ports) + " lines (" + std::to_string(ports) + " ports of " +
                              std::to_string(kManyDevices) + " devices)";
    std::vector<std::string> run = {OBRINDELCTL_PATH, command, "--from", lines, "--mode", "2", "--checksum", "on",
                                    "--parallel", std::to_string(kParallel), "--json"};
    PrintPeaks(label, PeaksOf(earlier, run), target);
    run[3] = "-";
    PrintPeaks("  the same from standard input", PeaksOf(earlier, run, lines), target);
    std::filesystem::remove(lines);
    std::filesystem::remove(table);
  };
  portsOfMany(10, "set", 64);
  // A device's answer to a query lists all its ports in its 1,024 bytes: seven of these.
  portsOfMany(7, "check", 64);
}

}  // namespace

int main(int argc, char** argv) {
  TestNetwork network;
  network.AddLocalRange("10.80.0.0/16");
  const std::string devices = (std::filesystem::temp_directory_path() / "obrindelctl-bench-devices").string();
  WriteDevices(devices, "10.80.0.1", kDevices);
  const double ideal = Ideal(kDevices, kParallel);

  if (argc > 1 && std::string_view(argv[1]) == "--memory") {
    network.AddLocalRange("10.81.0.0/16");
    network.AddLocalRange("10.82.0.0/16");
    MemoryTargets(argc > 2 ? argv[2] : "");
    std::filesystem::remove(devices);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--reference") {
    const std::string earlier = argc > 2 ? argv[2] : "";
    std::printf("obrindelctl set --verify beside reference_client, a plain client written from the protocol, on %d devices\n",
                kDevices);
    std::printf("answering after %d ms; by turns, the middle of five runs each%s%s\n", kDelayMs,
                earlier.empty() ? "" : "; the earlier build: ", earlier.c_str());
    for (const int parallel : {kParallel, kWideParallel}) BesideTheReference(devices, parallel, earlier);
    PeakMemory();
    std::filesystem::remove(devices);
    return 0;
  }
  if (argc > 1) {
    // This build and the earlier one by turns, so that the machine's load falls on both alike.
    std::vector<Figures> earlier, now;
    for (int round = 0; round < 3; ++round) {
      earlier.push_back(SetOnEveryDevice(argv[1], devices, {}));
      now.push_back(SetOnEveryDevice(OBRINDELCTL_PATH, devices, {}));
    }
    const Figures before = Middle(earlier);
    const Figures after = Middle(now);
    const auto perRequest = [](const Figures& figures) { return figures.cpuSeconds * 1e6 / (kRoundTrips * kDevices); };
    std::printf("obrindelctl set --verify on %d devices answering after %d ms, --parallel %d: this build beside %s,\n", kDevices,
                kDelayMs, kParallel, argv[1]);
    std::printf("by turns, the middle of three runs each\n");
    std::printf("                                 earlier      this build\n");
    std::printf("  configured and verified        %6d       %6d\n", before.configured, after.configured);
    std::printf("  wall time / ideal              %9.2f    %9.2f    target: 1.15 or less\n", before.seconds / ideal,
                after.seconds / ideal);
    std::printf("  processor time a request       %7.1f us   %7.1f us   target: half the earlier's or less (%.2f)\n",
                perRequest(before), perRequest(after), perRequest(after) / perRequest(before));
    std::printf("  peak memory                    %7.1f MiB  %7.1f MiB\n", before.peakKiB / 1024.0, after.peakKiB / 1024.0);
    std::filesystem::remove(devices);
    return 0;
  }

  const Figures all = SetOnEveryDevice(OBRINDELCTL_PATH, devices, {});
  std::printf("obrindelctl set --verify on %d devices answering after %d ms, --parallel %d\n", kDevices, kDelayMs, kParallel);
  std::printf("  configured and verified        %6d of %d   target: all (exit status %d)\n", all.configured, kDevices, all.status);
  std::printf("  wall time                      %9.2f s       ideal %.2f s (%d round trips x %d waves x %d ms)\n", all.seconds,
              ideal, kRoundTrips, (kDevices + kParallel - 1) / kParallel, kDelayMs);
  std::printf("  wall time / ideal              %9.2f         target: 1.15 or less\n", all.seconds / ideal);
  std::printf("  retries                        %6ld\n", all.tries - kRoundTrips * kDevices);
  std::printf("  peak memory of obrindelctl     %9.1f MiB\n", all.peakKiB / 1024.0);
  std::printf("  processor time of obrindelctl  %9.2f s       %.0f us a request; the machine's load decides the rest\n",
              all.cpuSeconds, all.cpuSeconds * 1e6 / (kRoundTrips * kDevices));

  const Figures lossy = SetOnEveryDevice(OBRINDELCTL_PATH, devices, {"--unanswered", "0.01"});
  std::printf("the same with 1%% of requests unanswered (300 ms time-out, 2 retries)\n");
  std::printf("  configured and verified        %6d of %d   target: all (exit status %d)\n", lossy.configured, kDevices,
              lossy.status);
  std::printf("  retries                        %6ld         about 1%% of %d requests\n", lossy.tries - kRoundTrips * kDevices,
              kRoundTrips * kDevices);
  std::printf("  wall time                      %9.2f s\n", lossy.seconds);
  std::printf("  peak memory of obrindelctl     %9.1f MiB\n", lossy.peakKiB / 1024.0);
  std::filesystem::remove(devices);
}
