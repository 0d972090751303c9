#include "ctl/Commands.h"

#include "ctl/FoundTargets.h"
#include "ctl/InputText.h"
#include "ctl/Language.h"
#include "ctl/Progress.h"
#include "ctl/ResultFormat.h"
#include "ctl/Scheduler.h"
#include "ctl/Session.h"
#include "ctl/StopSignals.h"
#include "ctl/Targets.h"
#include "ctl/Terminal.h"
#include "engine/DeviceEngine.h"
#include "engine/Reporter.h"
#include "net/HostAddresses.h"

#include <asio/io_context.hpp>
#include <asio/ip/host_name.hpp>
#include <asio/steady_timer.hpp>
#include <unordered_set>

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
std::string NotWritten(const Session& session) {
  const std::size_t lines = session.LinesNotWritten();
  if (lines == 0) return {};
  return "; " + Counted(lines, " line", " lines") + " of results not written: " + session.WhyNotWritten();
}

// The addresses of this host's own name, searched from first; none when the name does not resolve.
std::vector<std::string> HostAddressesIfAny() {
  try {
    return ResolveHostAddresses(asio::ip::host_name());
  } catch (const std::exception&) {
    return {};
  }
}

EngineOptions EngineOptionsFor(const Options& options, bool searches) {
  EngineOptions engine;
  if (searches) engine.hostAddresses = HostAddressesIfAny();
  if (options.replyPort != 0) engine.replyPorts = PortRange{options.replyPort, options.replyPortLast};
  return engine;
}

int Find(const Options& options, Reporter& reports) {
  Session session(reports, EngineOptionsFor(options, true));
  session.Engine().Start();
  if (!session.Engine().DiscoveryPort()) return kExitFailed;  // reported by the engine
  FoundList list(reports);
  bool searching = true;
  session.found = [&](std::span<const FoundDevice> devices) {
    if (!searching) return;
    std::string lines;
    for (const FoundDevice& device : devices) {
      if (list.Add(device)) lines += FoundLine(options.format, device);
    }
    session.Write(std::move(lines));
  };
  asio::steady_timer wait(session.Io());
  const auto end = [&] {
    searching = false;
    wait.cancel();
    session.End();
  };
  session.CatchStops(end);
  session.Write(FoundHeader(options.format));
  session.Engine().Search();
  wait.expires_after(options.Wait());
  wait.async_wait([&](const std::error_code& error) {
    if (!error) end();
  });
  session.Run();
  if (const int signal = session.StopSignal()) {
    reports.Report("stopped", std::string("stopped by ") + StopSignals::Name(signal) + " during the search: " +
                                  Counted(list.Size(), " answer", " answers") + " listed" + NotWritten(session));
    return StopSignals::ExitStatus(signal);
  }
  if (session.OutputFailed()) {
    reports.Report("output", "standard output cannot be written; stopped");
    return kExitFailed;
  }
  if (list.Size() == 0) {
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
    line.address = target.address;
    if (target.origin.find(':') != std::string::npos) line.origin = target.origin;  // "plant.csv:7"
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

int DryRun(const Options& options, const std::vector<Result>& lines, Reporter& reports) {
  const auto bytes = [&](Step step, const Result& line) {
    DeviceRequest request;
    if (step == Step::kConfigure) {
      request.kind = RequestKind::kConfiguration;
      request.setting = {line.change->port, line.change->mode, line.change->checksum.value_or(false)};
    }
    // The port an answer comes to is chosen as each request goes out.
    std::string text = RequestBytes(request, kLongestReplyPort);
    const std::string port = std::to_string(kLongestReplyPort);
    text.replace(text.rfind(port), port.size(), kReplyPortAsChosen);
    if (step == Step::kConfigure && !line.change->checksum) {
      const std::string sent = "\"hardwareChecksum\": false";
      text.replace(text.find(sent), sent.size(), std::string("\"hardwareChecksum\": ") + kChecksumAsRead);
    }
    return DryRunLine(options.format, line.device, step, text);
  };
  Session session(reports, {});
  std::vector<std::string> out{DryRunHeader(options.format)};
  for (const Result& line : lines) {
    if (!line.change || !line.change->checksum) out.push_back(bytes(Step::kQuery, line));
    if (line.change) out.push_back(bytes(Step::kConfigure, line));
    if (line.change && options.verify) out.push_back(bytes(Step::kVerify, line));
  }
  // Sending nothing, it catches no stop signal: Ctrl-C ends it as it ends any program.
  session.Write(std::move(out));
  session.End();
  session.Run();
  return session.OutputFailed() ? kExitFailed : kExitDone;
}

// Runs the lines over the engine, writing each result as it is known.
int Work(const Options& options, std::vector<Result> lines, Session& session, Reporter& reports) {
  const std::size_t total = lines.size();
  const bool showProgress = total >= kProgressFrom && IsTerminal(StandardStream::kError);
  const ResultFormat format(options.format, options.command, PeopleLanguage());
  session.Write(format.Header());
  // The summary counts lines and devices each as what they are: a device may stand on several lines.
  std::unordered_set<std::string> devices;
  std::unordered_set<std::string> failedDevices;
  for (const Result& line : lines) devices.insert(line.device);
  Scheduler scheduler(session.Io(), session.Engine(), std::move(lines), {{options.timeout, options.retries}, options.parallel, options.verify},
                      [&](Result result) {
                        if (result.Failed()) failedDevices.insert(result.device);
                        session.Write(format.Lines(result));
                        if (session.StopSignal() == 0 && !session.OutputFailed() && scheduler.Done()) session.End();
                      });
  session.finished = [&](RequestOutcome outcome) { scheduler.Finished(std::move(outcome)); };
  std::optional<Scheduler::Left> left;
  asio::steady_timer progress(session.Io());
  session.CatchStops([&] {
    // Nothing more goes out from here on, not even a retry; what waits says what is known of it.
    session.Engine().StopSending();
    left = scheduler.Stop();
    progress.cancel();
    session.End();
  });
  const auto start = Clock::now();
  std::function<void()> showAgain = [&] {
    const Scheduler::Counts counts = scheduler.Count();
    std::string text = ProgressText(counts.done, counts.total, counts.failed, Clock::now() - start);
    // Cut to the terminal's width: a line that wraps is not cleared by going back to its start.
    if (const auto width = ErrorTerminalWidth(); width && *width > 1 && text.size() >= *width) text.resize(*width - 1);
    reports.ShowProgress(std::move(text));
    progress.expires_after(kProgressPeriod);
    progress.async_wait([&](const std::error_code& error) {
      if (!error) showAgain();
    });
  };
  if (showProgress) showAgain();
  scheduler.Start();
  if (scheduler.Done()) session.End();
  session.Run();
  if (showProgress) reports.ShowProgress({});

  const Scheduler::Counts counts = scheduler.Count();
  if (left) {
    // A Ctrl-C at a terminal also ends the reader of a pipe: the signal, not the pipe, says why.
    const int signal = session.StopSignal();
    std::string what = std::string("stopped ") + (signal != 0 ? std::string("by ") + StopSignals::Name(signal) : "as standard output cannot be written") +
                       ": " + std::to_string(counts.done) + " of " + std::to_string(counts.total) + " done";
    if (left->waiting > 0) {
      what += "; " + Counted(left->waiting, " request was", " requests were") + " waiting for an answer";
      if (left->configurations > 0) {
        what += ", " + Counted(left->configurations, " of them a configuration", " of them configurations") +
                " that a device may have taken";
      }
    }
    reports.Report("stopped", what + NotWritten(session));
    return signal != 0 ? StopSignals::ExitStatus(signal) : kExitFailed;
  }
  if (session.OutputFailed()) {
    reports.Report("output", "standard output cannot be written" + NotWritten(session));
    return kExitFailed;
  }
  if (counts.failed > 0) {
    std::string failed = std::to_string(counts.failed) + " of " + Counted(counts.total, " device failed", " devices failed");
    if (devices.size() != counts.total) {
      failed = std::to_string(counts.failed) + " of " + Counted(counts.total, " line failed", " lines failed") + ", on " +
               std::to_string(failedDevices.size()) + " of " + Counted(devices.size(), " device", " devices");
    }
    reports.Report("failed", failed);
    return kExitFailed;
  }
  return kExitDone;
}

// Searches for the devices --found takes, and adds them to `targets`. False when stopped meanwhile.
bool SearchForTargets(const Options& options, Session& session, Reporter& reports, std::vector<Target>& targets) {
  FoundTargets found(session.Io(), reports);
  session.found = [&](std::span<const FoundDevice> devices) { found.Add(devices); };
  asio::steady_timer wait(session.Io());
  bool stopped = false;
  session.CatchStops([&] {
    stopped = true;
    wait.cancel();
    session.End();
  });
  session.Engine().Search();
  wait.expires_after(options.Wait());
  wait.async_wait([&](const std::error_code& error) {
    if (error) return;
    session.Io().stop();
  });
  session.Run();
  session.found = nullptr;
  if (stopped) return false;
  session.Io().restart();
  std::vector<Target> taken = found.Close();
  if (taken.empty()) reports.Report("find", "no device answered the search within " + SecondsText(options.Wait()));
  targets.insert(targets.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  return true;
}

int PortsOrSet(const Options& options, Reporter& reports) {
  // Everything listed is checked before anything is sent; each piece of work is done once.
  std::vector<Target> targets = DistinctTargets(ListedTargets(options, reports), options);
  std::vector<Result> lines = WorkLines(options, targets);
  if (options.command == Command::kSet && options.found && (!options.port || !options.mode)) {
    throw InputError("--found needs --port and --mode: the devices it finds have no lines of their own");
  }
  if (lines.empty() && !options.found) throw InputError("the files list no devices");
  if (options.dryRun) return DryRun(options, lines, reports);

  Session session(reports, EngineOptionsFor(options, options.found));
  session.Engine().Start();
  if (!session.Engine().ReplyPortsReady()) {
    reports.Report("reply port", "no answers can be received; nothing sent");
    return options.replyPort != 0 ? kExitUsage : kExitFailed;
  }
  if (options.found) {
    if (!SearchForTargets(options, session, reports, targets)) {
      reports.Report("stopped", std::string("stopped by ") + StopSignals::Name(session.StopSignal()) +
                                    " during the search; no device was asked anything");
      return StopSignals::ExitStatus(session.StopSignal());
    }
    // A device the search found and a file names is asked once.
    lines = WorkLines(options, DistinctTargets(std::move(targets), options));
  }
  if (lines.empty()) return kExitFailed;  // the search found none, and said so
  return Work(options, std::move(lines), session, reports);
}

}  // namespace

int RunCommand(const Options& options, Reporter& reports) {
  if (options.command == Command::kFind) return Find(options, reports);
  return PortsOrSet(options, reports);
}

}  // namespace obrindel::ctl
