#include "ctl/Commands.h"

#include "engine/Differences.h"
#include "engine/EphemeralPorts.h"
#include "engine/FoundTargets.h"
#include "ctl/InputLines.h"
#include "ctl/InputText.h"
#include "engine/Language.h"
#include "engine/LineRequests.h"
#include "engine/NameLookUps.h"
#include "ctl/Progress.h"
#include "ctl/ResultFormat.h"
#include "ctl/RunSummary.h"
#include "engine/DeviceWork.h"
#include "engine/SearchRounds.h"
#include "engine/TargetSearch.h"
#include "ctl/Session.h"
#include "ctl/StopSignals.h"
#include "ctl/Targets.h"
#include "ctl/Terminal.h"
#include "engine/DeviceEngine.h"
#include "engine/Reporter.h"
#include "engine/RunCounts.h"
#include "net/DeviceAddress.h"
#include "net/LocalInterfaces.h"
#include "net/OpenFiles.h"
#include "net/SearchTargets.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <unordered_map>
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
std::string Counted(std::size_t n, const char* one, const char* many) { return Grouped(n) + (n == 1 ? one : many); }

// What a command's run has besides its options: where its counts go, and when it must end.
struct Run {
  Reporter& reports;
  RunSummary& summary;
  std::optional<Clock::time_point> deadline;

  // From now on the deadline stops the session's work as a stop signal would.
  void Limit(Session& session) const {
    if (deadline) session.StopAt(*deadline);
  }
};

// "the deadline of 90 s passed", for a report.
std::string DeadlinePassed(const Options& options) {
  return "the deadline of " + SecondsText(options.deadline.value_or(std::chrono::milliseconds(0))) + " passed";
}

// What a stop report adds for results that standard output did not take, if any, and for
// `unqueued` lines that were made after it gave up.
std::string NotWritten(const Session& session, std::size_t unqueued = 0) {
  const std::size_t lines = session.LinesNotWritten() + unqueued;
  if (lines == 0) return {};
  return "; " + Counted(lines, " line", " lines") + " of results not written: " + session.WhyNotWritten();
}

// How long each host name gets to resolve before anything is sent: as long as a device gets to
// answer all its tries, as a look-up is not tried again. `find` takes neither option: the defaults.
std::chrono::milliseconds LookUpBound(const Options& options) { return options.timeout * (options.retries + 1); }

EngineOptions EngineOptionsFor(const Options& options, bool searches) {
  EngineOptions engine;
  if (searches) engine.hostAddresses = HostAddressesWithin(LookUpBound(options));
  if (options.replyPort != 0) engine.replyPorts = PortRange{options.replyPort, options.replyPortLast};
  if (options.replyPortRest) engine.replyPortRest = *options.replyPortRest;
  // Thousands of silent devices keep thousands of sockets resting: the engine keeps them within
  // the limit, which is as high as the system lets this program have it.
  RaiseOpenFileLimit();
  return engine;
}

// Reply ports that the system may give in part to any socket bound to port 0, of any program, so
// that one may be taken just when a request wants it: said once, and the run goes on.
void WarnOfEphemeralReplyPorts(const Options& options, Reporter& reports) {
  if (options.replyPort == 0) return;
  const std::optional<EphemeralPorts> ephemeral = SystemEphemeralPorts();
  if (!ephemeral || options.replyPortLast < ephemeral->first || options.replyPort > ephemeral->last) return;
  const auto range = [](std::uint16_t first, std::uint16_t last) { return std::to_string(first) + "-" + std::to_string(last); };
  reports.Report("ephemeral reply ports", "warning: --reply-port " + range(options.replyPort, options.replyPortLast) +
                                              " overlaps the system's ephemeral ports " + range(ephemeral->first, ephemeral->last) +
                                              ", which it gives to any program's socket that asks for a free port: one may be "
                                              "taken when it is wanted; give ports outside them");
}

// The search that `find` and --found make, as the options say; --to's names resolved.
SearchPlan PlanFor(const Options& options) {
  SearchPlan plan;
  plan.spans = SearchSpans(options.to, [&](const std::vector<std::string>& names) { return LookUpAll(names, LookUpBound(options)); });
  plan.perSecond = options.Rate();
  plan.rounds = options.Rounds();
  plan.wait = options.Wait();
  return plan;
}

// A progress line on a terminal, cut to its width: a line that wraps is not cleared by going back
// to its start.
void ShowProgress(Reporter& reports, std::string text) {
  if (const auto width = ErrorTerminalWidth(); width && *width > 1 && text.size() >= *width) text.resize(*width - 1);
  reports.ShowProgress(std::move(text));
}

// The progress of a search that goes to many given addresses, on a terminal, until it is cancelled.
class SearchProgress {
 public:
  SearchProgress(Session& session, const SearchRounds& rounds, const SearchPlan& plan, std::function<std::size_t()> answers)
      : reports(session.Reports()), rounds(rounds), plan(plan), answers(std::move(answers)), timer(session.Io()) {
    shown = AddressCount(plan.spans) >= kProgressFrom && RedrawsLines(StandardStream::kError);
  }
  ~SearchProgress() { Clear(); }

  void Start() {
    if (!shown) return;
    const SearchRounds::Progress now = rounds.Now();
    ShowProgress(reports, SearchProgressText(now.round, plan.rounds, now.sent, AddressCount(plan.spans), now.waiting, answers()));
    timer.expires_after(kProgressPeriod);
    timer.async_wait([this](const std::error_code& error) {
      if (!error) Start();
    });
  }

  void Clear() {
    if (!shown) return;
    shown = false;
    timer.cancel();
    reports.ShowProgress({});
  }

 private:
  Reporter& reports;
  const SearchRounds& rounds;
  const SearchPlan& plan;
  std::function<std::size_t()> answers;
  asio::steady_timer timer;
  bool shown = false;
};

// "within 1 s", or for a search of given addresses "within 1 s of the last of 254 addresses searched".
std::string Within(const SearchPlan& plan) {
  std::string within = "within " + SecondsText(plan.wait);
  if (!plan.spans.empty()) {
    const std::uint64_t count = AddressCount(plan.spans);
    within += count == 1 ? std::string(" of the address searched") : " of the last of " + Grouped(count) + " addresses searched";
  }
  return within;
}

// At most this many of the places a search could not reach are named.
constexpr std::size_t kUnreachedNamed = 10;

// "10.0.0.1, 10.0.0.2", or "10.0.0.1, ..., 10.0.0.10 and 12 more": the first of `count` named.
std::string NamedFew(const std::vector<std::string>& named, std::uint64_t count) {
  std::string text;
  for (const std::string& name : named) text += (text.empty() ? "" : ", ") + name;
  if (count > named.size()) text += " and " + Grouped(count - named.size()) + " more";
  return text;
}

// Where the search could not go, for a report; "" when it went everywhere it was to go.
std::string UnreachedText(const SearchPlan& plan, const SearchRounds::Unreached& missed) {
  std::string text;
  if (!missed.addresses.empty()) {
    std::vector<std::string> named;
    std::uint64_t count = 0;
    for (const AddressSpan& span : missed.addresses) {
      for (std::uint64_t address = span.first; address <= span.last && named.size() < kUnreachedNamed; ++address) {
        named.push_back(DeviceName(AddressText(static_cast<std::uint32_t>(address)), span.cardIndex ? CardName(span.cardIndex) : ""));
      }
      count += span.Size();
    }
    text = "the search could not be sent to " + Grouped(count) + " of " + Counted(AddressCount(plan.spans), " address", " addresses") +
           " (" + NamedFew(named, count) + "): " + (count == 1 ? "a device there" : "devices there") + " may have been missed";
  }
  if (!missed.cards.empty()) {
    const std::size_t count = missed.cards.size();
    const std::vector<std::string> named(missed.cards.begin(), missed.cards.begin() + std::min(count, kUnreachedNamed));
    text += (text.empty() ? "" : "; ") + std::string("the search could not be broadcast from ") + NamedFew(named, count) + ": devices on " +
            (count == 1 ? "its network" : "their networks") + " may have been missed";
  }
  return text;
}

// The exit status at the end: where the search could not go is said last, and fails the run as a
// device that failed does.
int EndStatus(Reporter& reports, const std::string& unreached, bool failed) {
  if (!unreached.empty()) reports.Report("not searched", unreached);
  return failed || !unreached.empty() ? kExitFailed : kExitDone;
}

int Find(const Options& options, const Run& run) {
  Reporter& reports = run.reports;
  const SearchPlan plan = PlanFor(options);  // before anything is sent
  Session session(reports, EngineOptionsFor(options, plan.spans.empty()));
  run.Limit(session);
  session.Engine().Start();
  if (!session.Engine().DiscoveryPort()) return kExitFailed;  // reported by the engine
  FoundList list(reports);
  bool searching = true;
  session.found = [&](std::span<const FoundDevice> devices) {
    if (!searching) return;
    std::string lines;
    for (const FoundDevice& device : devices) {
      if (!list.Add(device)) continue;
      lines += FoundLine(options.format, device);
      run.summary.Device(device.name, false, true);
      run.summary.Line();
    }
    session.Write(std::move(lines));
  };
  std::function<void()> end;
  SearchRounds rounds(session.Io(), session.Engine(), plan, [&] { end(); });
  SearchProgress progress(session, rounds, plan, [&] { return list.Size(); });
  end = [&] {
    searching = false;
    rounds.Stop();
    progress.Clear();
    session.End();
  };
  session.CatchStops([&] {
    session.Engine().StopSending();  // a sweep under way goes no further
    end();
  });
  session.Write(FoundHeader(options.format));
  rounds.Start();
  progress.Start();
  session.Run();
  progress.Clear();
  if (const int signal = session.StopSignal()) {
    reports.Report("stopped", std::string("stopped by ") + StopSignals::Name(signal) + " during the search: " +
                                  Counted(list.Size(), " answer", " answers") + " listed" + NotWritten(session));
    return StopSignals::ExitStatus(signal);
  }
  if (session.DeadlinePassed()) {
    reports.Report("deadline", DeadlinePassed(options) + " during the search: " + Counted(list.Size(), " answer", " answers") +
                                   " listed" + NotWritten(session));
    return kExitFailed;
  }
  if (session.OutputFailed()) {
    reports.Report("output", "standard output cannot be written; stopped");
    return kExitFailed;
  }
  if (list.Size() == 0) {
    const std::uint64_t unlisted = session.Engine().UnlistedAnswers();
    reports.Report("find", unlisted == 0 ? "no device answered " + Within(plan)
                                         : "no device listed " + Within(plan) + ": " + Grouped(unlisted) +
                                               (unlisted == 1 ? " answer names" : " answers name") + " none that can be (see above)");
  }
  return EndStatus(reports, UnreachedText(plan, rounds.Missed()), list.Size() == 0);
}

// The devices listed on the command line and in files, checked, as lines of work: kept compactly,
// each target given as it is read, so that a long file is never held whole.
WorkList ListedTargets(const Options& options, Reporter& reports) {
  WorkList targets;
  const std::uint16_t commandLine = targets.AddSource("the command line");
  for (const std::string& device : options.devices) {
    DeviceText read = ReadListedDevice(device);
    if (read.kind == DeviceText::Kind::kRefused) throw InputError(read.problem);
    AddTarget(targets, commandLine, {device, "the command line", {}, {}, {}, std::move(read)}, options);
  }
  const FileUse use = options.command == Command::kSet     ? FileUse::kSettings
                      : options.command == Command::kCheck ? FileUse::kExpectations
                                                           : FileUse::kDevices;
  std::vector<std::string> leftOut;  // said once every file could be used
  WorkList unrecorded;                // check: the lines of devices that failed when recorded
  std::optional<Target> firstUnrecorded;
  std::unordered_set<std::string> unrecordedDevices;
  for (const std::string& file : options.files) {
    const std::uint16_t source = targets.AddSource(InputName(file));
    const std::uint16_t unrecordedSource = unrecorded.AddSource(InputName(file));
    FileTargets listed = ReadTargetFile(file, use, [&](Target target) {
      if (target.unrecorded.empty()) return AddTarget(targets, source, target, options);
      AddTarget(unrecorded, unrecordedSource, target, options);
      unrecordedDevices.insert(DeviceKey(target.read, target.device));
      if (!firstUnrecorded) firstUnrecorded = std::move(target);
    });
    if (!listed.leftOut.empty()) leftOut.push_back(std::move(listed.leftOut));
  }
  for (const std::string& what : leftOut) reports.Report("left out", what);
  if (!firstUnrecorded) return targets;
  if (options.strict) {
    targets.Append(unrecorded);
    return targets;
  }
  const std::unordered_set<std::string>& devices = unrecordedDevices;
  const Target& first = *firstUnrecorded;
  const bool one = devices.size() == 1;
  reports.Report("left out", "left out " + Counted(devices.size(), " device", " devices") +
                                 " of the record that failed when it was made (" + first.origin + ": " + first.device + ", " + first.unrecorded +
                                 (one ? std::string() : ", and " + Grouped(devices.size() - 1) + " more") + "): " +
                                 (one ? "its ports were never recorded, so nothing is compared for it; --strict asks it, a difference"
                                      : "their ports were never recorded, so nothing is compared for them; --strict asks them, each a "
                                        "difference") +
                                 " until the record is made again");
  return targets;
}

// Refuses the first line of work, in order, that leaves out what the command needs and the options
// do not give.
void CheckComplete(const Options& options, const WorkList& lines) {
  if (options.command == Command::kPorts) return;
  const bool check = options.command == Command::kCheck;
  for (std::size_t i = 0; i < lines.Size(); ++i) {
    if (!lines.Kept(i) || !lines.UnrecordedOf(i).empty()) continue;
    const std::string where = lines.OriginOf(i) + ": " + lines.DeviceOf(i);
    if (!lines.PortOf(i)) throw InputError(where + (check ? ": no port to compare: give --port NAME" : ": no port: give --port NAME"));
    if (!lines.ModeOf(i)) throw InputError(where + (check ? ": no mode to compare with: give --mode MODE" : ": no mode: give --mode MODE"));
  }
}

// The requests of a dry run are written as standard output takes them, at most this much ahead.
constexpr std::size_t kDryRunAhead = 1 << 20;

int DryRun(const Options& options, const WorkList& lines, const Run& run) {
  Reporter& reports = run.reports;
  Session session(reports, {});
  run.Limit(session);
  session.Write(DryRunHeader(options.format));
  std::size_t next = 0;
  const bool set = options.command == Command::kSet;
  const auto writeMore = [&] {
    std::string out;
    for (; next < lines.Size() && session.Unwritten() + out.size() < kDryRunAhead; ++next) {
      if (!lines.Kept(next)) continue;
      const Result line = lines.ResultOf(next, set);
      for (const StepBytes& request : LineRequests(line, options.ifNeeded, options.verify)) {
        out += DryRunLine(options.format, line.device, request.step, request.bytes);
      }
    }
    session.Write(std::move(out));
    if (next == lines.Size()) session.End();
  };
  if (options.ifNeeded) {
    reports.Report("if needed", "--if-needed: each port would be read first (the query shown), and sent the configuration only "
                                "where it shows another setting; with --verify it would be read back either way");
  }
  // Sending nothing, it catches no stop signal: Ctrl-C ends it as it ends any program.
  session.outputTook = [&] {
    if (next < lines.Size() && session.Unwritten() < kDryRunAhead / 2) writeMore();
  };
  writeMore();
  session.Run();
  if (session.DeadlinePassed()) {
    reports.Report("deadline", DeadlinePassed(options) + " before standard output took the requests" + NotWritten(session));
    return kExitFailed;
  }
  return session.OutputFailed() ? kExitFailed : kExitDone;
}

// What the work writes of one result, and whether the result counts as a failure.
struct Written {
  std::string text;
  bool failed = false;
};
using WriteResult = std::function<Written(const Result&)>;

// Results wait for standard output at most this much: the work begins no further line until it
// has taken half, so that a reader slower than the devices holds up the work rather than fill memory.
constexpr std::size_t kResultsAhead = 4 << 20;

// Runs the lines over the engine, writing each result as `write` has it as soon as it is known.
// The exit status when the work was stopped or its results could not be written; else nothing,
// and `tally` says what failed.
std::optional<int> Work(const Options& options, const WorkList& lines, std::map<std::string, LookedUp> names, Session& session,
                        Reporter& reports, const std::string& header, const WriteResult& write, WorkTally& tally) {
  const bool check = options.command == Command::kCheck;
  const WorkSettings settings{{options.timeout, options.retries}, options.parallel, options.verify, options.ifNeeded,
                              options.command == Command::kSet, check};
  const bool showProgress = tally.lines >= kProgressFrom && RedrawsLines(StandardStream::kError);
  session.Write(header);
  bool writing = true;           // false once standard output takes nothing more
  std::size_t unqueuedLines = 0;  // made after that
  DeviceWork work(session.Engine(), lines, std::move(names), settings,
                      [&](Result result) {
                        Written written = write(result);
                        tally.Count(result, written.failed);
                        if (!writing) {
                          unqueuedLines += static_cast<std::size_t>(std::count(written.text.begin(), written.text.end(), '\n'));
                          return;
                        }
                        session.Write(std::move(written.text));
                        if (session.Unwritten() > kResultsAhead) work.Hold(true);
                        if (session.StopSignal() == 0 && !session.OutputFailed() && work.Done()) session.End();
                      });
  session.finished = [&](RequestOutcome outcome) { work.Finished(std::move(outcome)); };
  session.outputTook = [&] {
    if (session.Unwritten() < kResultsAhead / 2) work.Hold(false);
  };
  // Every line not done when the work stops is said stopped, as standard output takes them.
  session.moreAfterStop = [&] {
    while (session.Unwritten() < kResultsAhead) {
      if (!work.StopNext()) return false;
    }
    return true;
  };
  std::optional<DeviceWork::Left> left;
  asio::steady_timer progress(session.Io());
  session.CatchStops([&] {
    // Nothing more goes out from here on, not even a retry; what waits says what is known of it.
    session.Engine().StopSending();
    left = work.Stop();
    progress.cancel();
    session.End();
  });
  const auto start = Clock::now();
  std::function<void()> showAgain = [&] {
    const DeviceWork::Counts counts = work.Count();
    ShowProgress(reports, ProgressText(counts.done, counts.total, tally.failedLines, Clock::now() - start));
    progress.expires_after(kProgressPeriod);
    progress.async_wait([&](const std::error_code& error) {
      if (!error) showAgain();
    });
  };
  if (showProgress) showAgain();
  work.Start();
  if (work.Done()) session.End();
  session.Run();
  session.outputTook = nullptr;
  session.moreAfterStop = nullptr;
  if (showProgress) reports.ShowProgress({});

  if (left) {
    // What standard output no longer takes is still counted, in the summary too.
    writing = false;
    while (work.StopNext()) {
    }
    const DeviceWork::Counts counts = work.Count();
    // A Ctrl-C at a terminal also ends the reader of a pipe: the signal, not the pipe, says why.
    const int signal = session.StopSignal();
    std::string what = signal != 0                 ? std::string("stopped by ") + StopSignals::Name(signal)
                       : session.DeadlinePassed() ? DeadlinePassed(options) + ": stopped"
                                                  : std::string("stopped as standard output cannot be written");
    what += ": " + Grouped(counts.done) + " of " + Grouped(counts.total) + " done";
    if (left->waiting > 0) {
      what += "; " + Counted(left->waiting, " request was", " requests were") + " waiting for an answer";
      if (left->configurations > 0) {
        what += ", " + Counted(left->configurations, " of them a configuration", " of them configurations") +
                " that a device may have taken";
      }
    }
    reports.Report(signal == 0 && session.DeadlinePassed() ? "deadline" : "stopped", what + NotWritten(session, unqueuedLines));
    return signal != 0 ? StopSignals::ExitStatus(signal) : kExitFailed;
  }
  if (session.OutputFailed()) {
    reports.Report("output", "standard output cannot be written" + NotWritten(session));
    return kExitFailed;
  }
  return std::nullopt;
}

// Searches for the devices --found takes, and adds them to `targets`; where the search could not
// go, in words, goes to `unreached`. False when stopped meanwhile.
bool SearchForTargets(const SearchPlan& plan, const Options& options, Session& session, Reporter& reports, WorkList& targets,
                      std::string& unreached) {
  TargetSearch search(session.Io(), session.Engine(), reports, plan, [&] { session.Io().stop(); });
  session.found = [&](std::span<const FoundDevice> devices) { search.Found(devices); };
  SearchProgress progress(session, search.Rounds(), plan, [&] { return search.Answers(); });
  bool stopped = false;
  session.CatchStops([&] {
    stopped = true;
    session.Engine().StopSending();
    search.Stop();
    progress.Clear();
    session.End();
  });
  search.Start();
  progress.Start();
  session.Run();
  progress.Clear();
  session.found = nullptr;
  if (stopped) return false;
  session.Io().restart();
  const std::vector<FoundTarget> taken = search.Close();
  const std::size_t answers = search.Answers();
  const std::uint16_t source = targets.AddSource("the search");
  for (const FoundTarget& device : taken) AddTarget(targets, source, {device.device, "the search", {}, {}, {}, device.read}, options);
  if (taken.empty() && answers == 0) reports.Report("find", "no device answered the search " + Within(plan));
  if (taken.empty() && answers > 0) {
    reports.Report("find", Counted(answers, " answer", " answers") + " to the search " + Within(plan) +
                               ", but no device that --found can take (see above)");
  }
  unreached = UnreachedText(plan, search.Rounds().Missed());
  return true;
}

// What ports, set and check have in common: everything listed is checked before anything is sent,
// each piece of work is done once, and the devices a search finds join those listed. The lines of
// work, or the exit status when there is nothing to do; `session` is made when something is to be
// sent.
struct Prepared {
  WorkList lines;
  std::map<std::string, LookedUp> names;  // what each host name listed came to
  std::optional<int> status;
  std::string unreached;  // where the search of --found could not go, said at the end
};

Prepared Prepare(const Options& options, const Run& run, std::optional<Session>& session) {
  Reporter& reports = run.reports;
  WarnOfEphemeralReplyPorts(options, reports);
  Prepared prepared;
  WorkList& targets = prepared.lines;
  targets = ListedTargets(options, reports);
  // A device listed by a name and by its address is one device; a dry run asks no name server.
  if (!options.dryRun) prepared.names = LookUpLines(targets, LookUpBound(options));
  Distinct(targets, options);
  CheckComplete(options, targets);
  if (options.command != Command::kPorts && options.found && (!options.port || !options.mode)) {
    throw InputError("--found needs --port and --mode: the devices it finds have no lines of their own");
  }
  if (targets.KeptCount() == 0 && !options.found) throw InputError("the files list no devices");
  const SearchPlan plan = options.found ? PlanFor(options) : SearchPlan();
  if (options.dryRun) {
    prepared.status = DryRun(options, prepared.lines, run);
    return prepared;
  }

  session.emplace(reports, EngineOptionsFor(options, options.found && plan.spans.empty()));
  run.Limit(*session);
  session->Engine().Start();
  if (!session->Engine().ReplyPortsReady()) {
    reports.Report("reply port", options.replyPort != 0
                                     ? "no answers can be received at --reply-port's ports, which another program holds or this "
                                       "one may not use: give a range that nothing else uses, or leave --reply-port out for ports "
                                       "the system chooses; nothing sent"
                                     : "no answers can be received; nothing sent");
    prepared.status = options.replyPort != 0 ? kExitUsage : kExitFailed;
    return prepared;
  }
  if (options.found) {
    if (!SearchForTargets(plan, options, *session, reports, targets, prepared.unreached)) {
      if (session->StopSignal() == 0 && session->DeadlinePassed()) {
        reports.Report("deadline", DeadlinePassed(options) + " during the search; no device was asked anything");
        prepared.status = kExitFailed;
        return prepared;
      }
      reports.Report("stopped", std::string("stopped by ") + StopSignals::Name(session->StopSignal()) +
                                    " during the search; no device was asked anything");
      prepared.status = StopSignals::ExitStatus(session->StopSignal());
      return prepared;
    }
    // A device the search found and a file names is asked once.
    Distinct(targets, options);
    CheckComplete(options, targets);
  }
  // The search found none, and said so.
  if (targets.KeptCount() == 0) prepared.status = EndStatus(reports, prepared.unreached, true);
  return prepared;
}

int PortsOrSet(const Options& options, const Run& run) {
  Reporter& reports = run.reports;
  std::optional<Session> session;
  Prepared prepared = Prepare(options, run, session);
  if (prepared.status) return *prepared.status;
  const ResultFormat format(options.format, options.command, PeopleLanguage());
  WorkTally tally(prepared.lines, false);
  const WriteResult write = [&](const Result& result) {
    run.summary.Device(result.deviceNumber, result.tries > 0, result.answered);
    run.summary.Lines(result.outcome, 1, result.changed ? 1 : 0);
    return Written{format.Lines(result), result.Failed()};
  };
  if (const std::optional<int> status =
          Work(options, prepared.lines, std::move(prepared.names), *session, reports, format.Header(), write, tally)) {
    return *status;
  }
  if (tally.failedLines == 0) return EndStatus(reports, prepared.unreached, false);
  std::string failed = Grouped(tally.failedLines) + " of " + Counted(tally.lines, " device failed", " devices failed");
  if (tally.devices != tally.lines) {
    failed = Grouped(tally.failedLines) + " of " + Counted(tally.lines, " line failed", " lines failed") + ", on " +
             Grouped(tally.failedDevices) + " of " + Counted(tally.devices, " device", " devices");
  }
  reports.Report("failed", failed);
  return EndStatus(reports, prepared.unreached, true);
}

// Reads every device listed, compares each port listed with its answer, and lists what differs.
// Writes nothing to a device.
int Check(const Options& options, const Run& run) {
  Reporter& reports = run.reports;
  std::optional<Session> session;
  Prepared prepared = Prepare(options, run, session);
  if (prepared.status) return *prepared.status;
  const ResultFormat format(options.format, Command::kCheck, PeopleLanguage());
  const std::size_t ports = prepared.lines.KeptCount();
  std::size_t differing = 0;
  WorkTally tally(prepared.lines, true);
  const WriteResult write = [&](const Result& result) {
    Written written;
    const std::vector<Expected> expected = prepared.lines.ExpectedOf(result.deviceNumber);
    const std::vector<Difference> differences = Differences(result, expected);
    run.summary.Device(result.deviceNumber, result.tries > 0, result.answered);
    run.summary.Lines(Outcome::kOk, expected.size() - differences.size());
    for (const Difference& difference : differences) {
      written.text += format.Line(difference);
      run.summary.Lines(difference.outcome);
      ++differing;
    }
    written.failed = !written.text.empty();
    return written;
  };
  if (const std::optional<int> status =
          Work(options, prepared.lines, std::move(prepared.names), *session, reports, format.Header(), write, tally)) {
    return *status;
  }
  if (tally.failedLines == 0) {
    // Silence for cron, which mails whatever a job writes; a word for a person at a terminal.
    if (IsTerminal(StandardStream::kError)) {
      reports.Report("checked", "as expected: " + Counted(ports, " port", " ports") + " of " + Counted(tally.lines, " device", " devices"));
    }
    return EndStatus(reports, prepared.unreached, false);
  }
  reports.Report("differs", Grouped(differing) + " of " + Counted(ports, " port", " ports") +
                                (differing == 1 ? " is" : " are") + " not as expected, on " + Grouped(tally.failedDevices) +
                                " of " + Counted(tally.lines, " device", " devices"));
  return EndStatus(reports, prepared.unreached, true);
}

}  // namespace

int RunCommand(const Options& options, Reporter& reports) {
  const auto start = Clock::now();
  std::optional<SummaryFile> summaryFile;
  if (options.summary) summaryFile.emplace(*options.summary);  // before anything is read or sent
  RunSummary summary(options.command);
  Run run{reports, summary, std::nullopt};
  if (options.deadline) run.deadline = start + *options.deadline;
  // The summary says how the run ended, whatever ended it.
  const auto ended = [&](int status) {
    if (!summaryFile) return status;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::string why = summaryFile->Write(summary.Text(elapsed, status));
    if (why.empty()) return status;
    reports.Report("summary", "the summary was not written: " + why);
    return status == kExitDone ? kExitFailed : status;
  };
  try {
    if (options.command == Command::kFind) return ended(Find(options, run));
    if (options.command == Command::kCheck) return ended(Check(options, run));
    return ended(PortsOrSet(options, run));
  } catch (const InputError&) {
    ended(kExitUsage);
    throw;
  } catch (const std::exception&) {
    ended(kExitFailed);
    throw;
  }
}

}  // namespace obrindel::ctl
