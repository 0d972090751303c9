#include "ctl/Commands.h"

#include "ctl/Console.h"
#include "ctl/EngineLink.h"
#include "ctl/InputText.h"
#include "ctl/Progress.h"
#include "ctl/ResultFormat.h"
#include "ctl/Scheduler.h"
#include "ctl/Targets.h"
#include "engine/DeviceEngine.h"
#include "engine/Reporter.h"

#include <csignal>
#include <map>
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

// "1 line", "2 lines".
std::string Counted(std::size_t n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); }

// What a stop report adds for results that standard output did not take, if any.
std::string NotWritten(const Console& console) {
  const std::size_t lines = console.LinesNotWritten();
  if (lines == 0) return {};
  return "; " + Counted(lines, " line", " lines") + " of results not written: " + console.WhyNotWritten();
}

int StoppedStatus(const Console& console) { return 128 + console.StopSignal(); }

const char* SignalName(const Console& console) { return console.StopSignal() == SIGINT ? "Ctrl-C" : "SIGTERM"; }

int Find(const Options& options, Console& console, Reporter& reports) {
  EngineLink link(reports, console, HostAddressesIfAny(), 0);
  link.Engine().Start();
  if (!link.Engine().DiscoveryPort()) return kExitFailed;  // reported by the engine
  console.CatchStopSignals();
  std::size_t listed = 0;
  bool printed = console.Print(FoundHeader(options.format)) != Console::Output::kFailed;
  Search(link, console, options.Wait(), [&](const std::vector<FoundDevice>& found) {
    std::string lines;
    for (const FoundDevice& device : found) lines += FoundLine(options.format, device);
    listed += found.size();
    printed = printed && console.Print(lines) != Console::Output::kFailed;
    return printed;
  });
  if (console.StopSignal() != 0) {
    link.Engine().Stop();
    console.Print(std::string());  // what the search found until then, given a while to be taken
    reports.Report("stopped", std::string("stopped by ") + SignalName(console) + " during the search: " +
                                  Counted(listed, " answer", " answers") + " listed" + NotWritten(console));
    return StoppedStatus(console);
  }
  if (!printed) {
    reports.Report("output", "standard output cannot be written; stopped");
    return kExitFailed;
  }
  if (listed == 0) {
    reports.Report("find", "no device answered within " + SecondsText(options.Wait()));
    return kExitFailed;
  }
  return kExitDone;
}

// The devices listed on the command line and in files, checked.
std::vector<Target> ListedTargets(const Options& options, Reporter& reports) {
  std::vector<Target> targets;
  for (const std::string& device : options.devices) {
    if (auto why = WhyNoDevice(device)) throw InputError(*why);
    targets.push_back({device, "the command line", {}, {}, {}});
  }
  const FileUse use = options.command == Command::kSet ? FileUse::kSettings : FileUse::kDevices;
  std::vector<std::string> leftOut;  // said once every file could be used
  for (const std::string& file : options.files) {
    FileTargets listed = ReadTargetFile(file, use);
    targets.insert(targets.end(), std::make_move_iterator(listed.targets.begin()), std::make_move_iterator(listed.targets.end()));
    if (!listed.leftOut.empty()) leftOut.push_back(std::move(listed.leftOut));
  }
  for (const std::string& what : leftOut) reports.Report("left out", what);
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
  // The reply ports are the ones bound now; binding sends nothing. A device's requests take turns
  // among them, as the engine's do.
  EngineLink link(reports, console, {}, options.replyPort);
  link.Engine().Start();
  const std::vector<std::uint16_t>& replyPorts = link.Engine().ReplyPorts();
  if (replyPorts.empty()) return kExitUsage;  // reported by the engine
  std::map<std::string, std::size_t> turns;  // each device's requests so far
  const auto bytes = [&](Step step, const Result& line) {
    DeviceRequest request;
    if (step == Step::kConfigure) {
      request.kind = RequestKind::kConfiguration;
      request.setting = {line.change->port, line.change->mode, line.change->checksum.value_or(false)};
    }
    std::string text = RequestBytes(request, replyPorts[turns[line.device]++ % replyPorts.size()]);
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
  // Sending nothing, it does not catch a stop signal: Ctrl-C ends it as it ends any program.
  return console.Print(out) == Console::Output::kWritten ? kExitDone : kExitFailed;
}

// Runs the lines over the engine, writing results as they finish.
int Work(const Options& options, std::vector<Result> lines, EngineLink& link, Console& console, Reporter& reports) {
  const std::size_t total = lines.size();
  const bool showProgress = total >= kProgressFrom;  // on a terminal: the console knows
  // A stop signal stops the sending at once, on the engine's thread, even while this thread
  // waits to write results.
  Scheduler scheduler(link.Engine(), std::move(lines),
                      {{options.timeout, options.retries}, options.parallel, options.verify, [&console] { return console.StopSignal() != 0; }},
                      [&] { console.Wake(); });
  link.SendOutcomesTo(&scheduler);
  // The engine's thread ends before the scheduler goes, whatever way this returns.
  struct Detach {
    EngineLink& link;
    ~Detach() {
      link.Engine().Stop();
      link.SendOutcomesTo(nullptr);
    }
  } detach{link};

  const ResultFormat format(options.format, options.command);
  bool printed = console.Print(format.Header()) != Console::Output::kFailed;
  const auto print = [&] {
    std::vector<std::string> texts;  // each device's lines, kept whole
    for (const Result& result : scheduler.TakeResults()) texts.push_back(format.Lines(result));
    printed = printed && console.Print(texts) != Console::Output::kFailed;
  };
  const auto start = Clock::now();
  scheduler.Start();
  std::optional<Scheduler::Left> left;
  while (!scheduler.Done()) {
    console.Wait(Clock::now() + kProgressPeriod);
    if (console.StopSignal() != 0 || !printed) {
      link.Engine().Stop();  // nothing more is sent from here on, not even a retry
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
  // A stop that came while the last results were being written, or a standard output that
  // failed on them, stops what is left of them.
  if (!left && (console.StopSignal() != 0 || !printed)) left = scheduler.Stop();
  const Scheduler::Counts counts = scheduler.Count();
  if (left) {
    // A Ctrl-C at a terminal also ends the reader of a pipe: the signal, not the pipe, says why.
    const bool bySignal = console.StopSignal() != 0;
    std::string what = std::string("stopped ") + (bySignal ? std::string("by ") + SignalName(console) : "as standard output cannot be written") +
                       ": " + std::to_string(counts.done) + " of " + std::to_string(counts.total) + " done";
    if (left->waiting > 0) {
      what += "; " + Counted(left->waiting, " request was", " requests were") + " waiting for an answer";
      if (left->configurations > 0) {
        what += ", " + Counted(left->configurations, " of them a configuration", " of them configurations") +
                " that a device may have taken";
      }
    }
    reports.Report("stopped", what + NotWritten(console));
    return bySignal ? StoppedStatus(console) : kExitFailed;
  }
  if (counts.failed > 0) {
    reports.Report("failed", std::to_string(counts.failed) + " of " + Counted(counts.total, " device failed", " devices failed"));
    return kExitFailed;
  }
  return kExitDone;
}

int PortsOrSet(const Options& options, Console& console, Reporter& reports) {
  // Everything listed is checked before anything is sent.
  std::vector<Target> targets = ListedTargets(options, reports);
  std::vector<Result> lines = WorkLines(options, targets);
  if (options.command == Command::kSet && options.found && (!options.port || !options.mode)) {
    throw InputError("--found needs --port and --mode: the devices it finds have no lines of their own");
  }
  if (lines.empty() && !options.found) throw InputError("the files list no devices");
  if (options.dryRun) return DryRun(options, lines, console, reports);

  EngineLink link(reports, console, options.found ? HostAddressesIfAny() : std::vector<std::string>(), options.replyPort);
  link.Engine().Start();
  if (!link.Engine().ReplyPort()) {
    reports.Report("reply port", "no answers can be received; nothing sent");
    return options.replyPort != 0 ? kExitUsage : kExitFailed;
  }
  console.CatchStopSignals();
  if (options.found) {
    std::set<std::string> devices;
    Search(link, console, options.Wait(), [&](const std::vector<FoundDevice>& found) {
      for (const FoundDevice& device : found) {
        if (devices.insert(device.address).second) targets.push_back({device.address, "the search", {}, {}, {}});
      }
      return true;
    });
    if (console.StopSignal() != 0) {
      reports.Report("stopped", std::string("stopped by ") + SignalName(console) + " during the search; no device was asked anything");
      return StoppedStatus(console);
    }
    if (devices.empty()) reports.Report("find", "no device answered the search within " + SecondsText(options.Wait()));
    lines = WorkLines(options, targets);
  }
  if (lines.empty()) return kExitFailed;  // the search found none, and said so
  return Work(options, std::move(lines), link, console, reports);
}

}  // namespace

int RunCommand(const Options& options, Console& console, Reporter& reports) {
  if (options.command == Command::kFind) return Find(options, console, reports);
  return PortsOrSet(options, console, reports);
}

}  // namespace obrindel::ctl
