#include "ctl/Commands.h"

#include "ctl/Console.h"
#include "ctl/InputText.h"
#include "ctl/Progress.h"
#include "ctl/ResultFormat.h"
#include "ctl/Scheduler.h"
#include "ctl/Targets.h"
#include "engine/DeviceEngine.h"
#include "engine/Reporter.h"
#include "net/HostAddresses.h"

#include <asio/ip/host_name.hpp>
#include <atomic>
#include <csignal>
#include <mutex>
#include <set>

namespace obrindel::ctl {
namespace {

using Clock = std::chrono::steady_clock;

std::string SecondsText(std::chrono::milliseconds wait) {
  const long long ms = wait.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

// The addresses of this host's own name, searched from first; none when the name does not resolve.
std::vector<std::string> HostAddressesIfAny() {
  try {
    return ResolveHostAddresses(asio::ip::host_name());
  } catch (const std::exception&) {
    return {};
  }
}

int StoppedStatus() { return 128 + Console::StopSignal(); }

const char* SignalName() { return Console::StopSignal() == SIGINT ? "Ctrl-C" : "SIGTERM"; }

// What a search hears, passed from the engine's thread to the main thread.
class FoundInbox {
 public:
  explicit FoundInbox(Console& console) : console(console) {}
  void Add(std::span<const FoundDevice> found) {
    {
      const std::lock_guard lock(mutex);
      // Bounded: each device once per card is all that is kept.
      for (const FoundDevice& device : found) {
        if (devices.size() >= kMaxFound) break;
        if (seen.insert({device.address, device.card}).second) devices.push_back(device);
      }
    }
    console.Wake();
  }
  std::vector<FoundDevice> Take() {
    const std::lock_guard lock(mutex);
    std::vector<FoundDevice> taken(devices.begin() + static_cast<std::ptrdiff_t>(given), devices.end());
    given = devices.size();
    return taken;
  }

 private:
  static constexpr std::size_t kMaxFound = 1000000;
  Console& console;
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<FoundDevice> devices;
  std::size_t given = 0;
};

// The engine with its handlers; stops before what the handlers reach goes.
class Engine {
 public:
  Engine(Reporter& reports, Console& console, std::vector<std::string> hostAddresses, std::uint16_t replyPort)
      : inbox(console), engine(reports, Handlers(), EngineOptions{std::move(hostAddresses), replyPort, {}}) {}
  ~Engine() { engine.Stop(); }

  DeviceEngine& Get() { return engine; }
  FoundInbox& Found() { return inbox; }
  void SendOutcomesTo(Scheduler* scheduler) { this->scheduler = scheduler; }

 private:
  EngineHandlers Handlers() {
    EngineHandlers handlers;
    handlers.found = [this](std::span<const FoundDevice> found) { inbox.Add(found); };
    handlers.finished = [this](RequestOutcome outcome) {
      if (Scheduler* target = scheduler.load()) target->Finished(std::move(outcome));
    };
    return handlers;
  }

  FoundInbox inbox;
  std::atomic<Scheduler*> scheduler{nullptr};
  DeviceEngine engine;
};

// Searches for `wait`, calling `take` on the main thread with each device newly heard on a card.
// False when a stop signal came.
template <typename Take>
bool Search(Engine& engine, Console& console, std::chrono::milliseconds wait, Take&& take) {
  engine.Get().Search();
  const auto end = Clock::now() + wait;
  while (Clock::now() < end && Console::StopSignal() == 0) {
    console.Wait(end);
    if (!take(engine.Found().Take())) return true;
  }
  take(engine.Found().Take());
  return Console::StopSignal() == 0;
}

int Find(const Options& options, Console& console, Reporter& reports) {
  Engine engine(reports, console, HostAddressesIfAny(), 0);
  engine.Get().Start();
  if (!engine.Get().DiscoveryPort()) return kExitFailed;  // reported by the engine
  console.CatchStopSignals();
  std::size_t listed = 0;
  bool printed = console.Print(FoundHeader(options.format));
  const bool finished = Search(engine, console, options.Wait(), [&](const std::vector<FoundDevice>& found) {
    std::string lines;
    for (const FoundDevice& device : found) lines += FoundLine(options.format, device);
    listed += found.size();
    printed = printed && console.Print(lines);
    return printed;
  });
  if (!printed) {
    reports.Report("output", "standard output cannot be written; stopped");
    return kExitFailed;
  }
  if (!finished) return StoppedStatus();
  if (listed == 0) {
    reports.Report("find", "no device answered within " + SecondsText(options.Wait()));
    return kExitFailed;
  }
  return kExitDone;
}

// The devices listed on the command line and in files, checked.
std::vector<Target> ListedTargets(const Options& options) {
  std::vector<Target> targets;
  for (const std::string& device : options.devices) {
    if (auto why = WhyNoDevice(device)) throw InputError(*why);
    targets.push_back({device, "the command line", {}, {}, {}});
  }
  for (const std::string& file : options.files) {
    std::vector<Target> listed = ReadTargetFile(ReadInputFile(file), InputName(file));
    targets.insert(targets.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
  }
  return targets;
}

// Each target as a line of work, what a file's line leaves out taken from the options.
std::vector<Result> WorkLines(const Options& options, const std::vector<Target>& targets) {
  std::vector<Result> lines;
  lines.reserve(targets.size());
  for (const Target& target : targets) {
    Result line;
    line.device = target.device;
    if (options.command == Command::kSet) {
      PortChange change;
      if (!target.port && !options.port) throw InputError(target.origin + ": " + target.device + ": no port: give --port NAME");
      if (!target.mode && !options.mode) throw InputError(target.origin + ": " + target.device + ": no mode: give --mode MODE");
      change.port = target.port.value_or(options.port.value_or(std::string()));
      change.mode = target.mode.value_or(options.mode.value_or(0));
      change.checksum = target.checksum ? target.checksum : options.checksum;
      line.checksumSent = change.checksum;
      line.change = std::move(change);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

int DryRun(const Options& options, const std::vector<Result>& lines, Console& console, Reporter& reports) {
  // The reply port is the one bound now; binding sends nothing.
  Engine engine(reports, console, {}, options.replyPort);
  engine.Get().Start();
  const std::optional<std::uint16_t> replyPort = engine.Get().ReplyPort();
  if (!replyPort) return kExitUsage;  // reported by the engine
  const auto bytes = [&](Step step, const Result& line) {
    DeviceRequest request;
    if (step == Step::kConfigure) {
      request.kind = RequestKind::kConfiguration;
      request.setting = {line.change->port, line.change->mode, line.change->checksum.value_or(false)};
    }
    std::string text = RequestBytes(request, *replyPort);
    if (step == Step::kConfigure && !line.change->checksum) {
      const std::string sent = "\"hardwareChecksum\": false";
      text.replace(text.find(sent), sent.size(), std::string("\"hardwareChecksum\": ") + kChecksumAsRead);
    }
    return DryRunLine(options.format, line.device, step, text);
  };
  std::string out = DryRunHeader(options.format);
  for (const Result& line : lines) {
    if (!line.change || !line.change->checksum) out += bytes(Step::kQuery, line);
    if (line.change) out += bytes(Step::kConfigure, line);
    if (line.change && options.verify) out += bytes(Step::kVerify, line);
  }
  return console.Print(out) ? kExitDone : kExitFailed;
}

// Runs the lines over the engine, writing results as they finish.
int Work(const Options& options, std::vector<Result> lines, Engine& engine, Console& console, Reporter& reports) {
  const std::size_t total = lines.size();
  const bool showProgress = total >= kProgressFrom;  // on a terminal: the console knows
  Scheduler scheduler(engine.Get(), std::move(lines),
                      {{options.timeout, options.retries}, options.parallel, options.verify}, [&] { console.Wake(); });
  engine.SendOutcomesTo(&scheduler);
  struct Detach {
    Engine& engine;
    ~Detach() {
      engine.Get().Stop();
      engine.SendOutcomesTo(nullptr);
    }
  } detach{engine};

  const ResultFormat format(options.format, options.command);
  bool printed = console.Print(format.Header());
  const auto print = [&] {
    std::string text;
    for (const Result& result : scheduler.TakeResults()) text += format.Lines(result);
    printed = printed && console.Print(text);
  };
  const auto start = Clock::now();
  scheduler.Start();
  std::optional<Scheduler::Left> left;
  while (!scheduler.Done()) {
    console.Wait(Clock::now() + kProgressPeriod);
    if (Console::StopSignal() != 0 || !printed) {
      left = scheduler.Stop();
      break;
    }
    print();
    if (showProgress) {
      const Scheduler::Counts counts = scheduler.Count();
      console.ShowProgress(ProgressText(counts.done, counts.total, counts.failed, Clock::now() - start));
    }
  }
  print();
  const Scheduler::Counts counts = scheduler.Count();
  if (!printed) {
    reports.Report("output", "standard output cannot be written; stopped");
    return kExitFailed;
  }
  if (left) {
    std::string what = std::string("stopped by ") + SignalName() + ": " + std::to_string(counts.done) + " of " +
                       std::to_string(counts.total) + " done";
    if (left->waiting > 0) {
      what += "; " + std::to_string(left->waiting) + " requests were waiting for an answer";
      if (left->configurations > 0) {
        what += ", " + std::to_string(left->configurations) + " of them configurations that a device may have taken";
      }
    }
    reports.Report("stopped", what);
    return StoppedStatus();
  }
  if (counts.failed > 0) {
    reports.Report("failed", std::to_string(counts.failed) + " of " + std::to_string(counts.total) +
                                 (counts.total == 1 ? " device failed" : " devices failed"));
    return kExitFailed;
  }
  return kExitDone;
}

int PortsOrSet(const Options& options, Console& console, Reporter& reports) {
  // Everything listed is checked before anything is sent.
  std::vector<Target> targets = ListedTargets(options);
  std::vector<Result> lines = WorkLines(options, targets);
  if (options.command == Command::kSet && options.found && (!options.port || !options.mode)) {
    throw InputError("--found needs --port and --mode: the devices it finds have no lines of their own");
  }
  if (options.dryRun) return DryRun(options, lines, console, reports);

  Engine engine(reports, console, options.found ? HostAddressesIfAny() : std::vector<std::string>(), options.replyPort);
  engine.Get().Start();
  if (!engine.Get().ReplyPort()) {
    reports.Report("reply port", "no answers can be received; nothing sent");
    return options.replyPort != 0 ? kExitUsage : kExitFailed;
  }
  console.CatchStopSignals();
  if (options.found) {
    std::set<std::string> devices;
    const bool finished = Search(engine, console, options.Wait(), [&](const std::vector<FoundDevice>& found) {
      for (const FoundDevice& device : found) {
        if (devices.insert(device.address).second) targets.push_back({device.address, "the search", {}, {}, {}});
      }
      return true;
    });
    if (!finished) return StoppedStatus();
    if (devices.empty()) reports.Report("find", "no device answered the search within " + SecondsText(options.Wait()));
    lines = WorkLines(options, targets);
  }
  if (lines.empty()) {
    reports.Report("no devices", "no devices to work on");
    return kExitFailed;
  }
  return Work(options, std::move(lines), engine, console, reports);
}

}  // namespace

int RunCommand(const Options& options, Console& console, Reporter& reports) {
  if (options.command == Command::kFind) return Find(options, console, reports);
  return PortsOrSet(options, console, reports);
}

}  // namespace obrindel::ctl
