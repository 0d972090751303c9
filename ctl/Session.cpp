#include "ctl/Session.h"

#include "ctl/ResultOutput.h"
#include "ctl/StopSignals.h"
#include "engine/ReplyPortRests.h"
#include "engine/Reporter.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace obrindel::ctl {
namespace {

// How long standard output may take nothing once the work is stopped.
constexpr std::chrono::seconds kStopGrace(1);

}  // namespace

struct Session::Loop {
  Loop(Session& session, Reporter& reports, EngineOptions engineOptions)
      : owner(session),
        reports(reports),
        output([this] { asio::post(io, [this] { OutputChanged(); }); }),
        giveUp(io),
        deadline(io),
        engine(io, reports, Handlers(session), std::move(engineOptions)) {}

  EngineHandlers Handlers(Session& session) {
    EngineHandlers handlers;
    handlers.found = [&session](std::span<const FoundDevice> devices) {
      if (session.found) session.found(devices);
    };
    handlers.finished = [&session](RequestOutcome outcome) {
      if (session.finished) session.finished(std::move(outcome));
    };
    return handlers;
  }

  bool Stopped() const { return stopSignal != 0 || outputFailed || deadlinePassed; }

  // Results go to the writer a batch at a time: those that come in one turn of the loop (the
  // answers one wait for the sockets brought) together, so that the writer's thread is woken once
  // for them rather than once each.
  void Queue(std::string text) {
    if (text.empty()) return;
    queuedBytes += text.size();
    queued.push_back(std::move(text));
    if (handingOver) return;
    handingOver = true;
    asio::post(io, [this] { HandOver(); });
  }

  void HandOver() {
    handingOver = false;
    if (!queued.empty()) output.Write(std::exchange(queued, {}));
  }

  void Stop() {
    if (!stopping) return;
    stopping();
    stopping = nullptr;  // once
  }

  void OutputChanged() {
    NoteFailure(output.Now());
    if (ending) Drain();
    if (owner.outputTook && !finished && !Stopped()) owner.outputTook();
  }

  // Standard output failing stops the work, whichever of its news comes first.
  void NoteFailure(const ResultOutput::State& state) {
    if (!state.failed || outputFailed) return;
    outputFailed = true;
    Stop();
  }

  // Ends the loop once standard output has taken what waits; when stopped, gives up what it has
  // not taken a second after the stop, however slowly it still takes, so that a stop ends the
  // program within that second.
  void Drain() {
    HandOver();
    ResultOutput::State state = output.Now();
    NoteFailure(state);
    bool more = false;
    if (!state.failed && !givenUp && Stopped() && owner.moreAfterStop) {
      more = owner.moreAfterStop();
      if (!more) owner.moreAfterStop = nullptr;
      HandOver();
      state = output.Now();
      NoteFailure(state);  // the stopped lines may be the first that standard output refuses
    }
    if (state.failed || (state.drained && !givenUp && !more)) return Finish();
    if (!Stopped()) return;  // a reader that takes its time is waited for
    if (graceRuns) return;
    graceRuns = true;
    giveUp.expires_after(kStopGrace);
    giveUp.async_wait([this](const std::error_code& error) {
      if (error) return;
      givenUp = true;
      Finish();
    });
  }

  void Finish() {
    if (finished) return;
    HandOver();
    finished = true;
    giveUp.cancel();
    deadline.cancel();
    linesNotWritten = output.GiveUp();
    whyNotWritten = outputFailed ? "standard output cannot be written" : "standard output did not take them within a second of the stop";
    work.reset();
    io.stop();
  }

  Session& owner;
  Reporter& reports;
  asio::io_context io;
  // The loop runs until the run ends, whatever it waits for meanwhile.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  ResultOutput output;  // after the loop it posts to, so that it stops calling first
  asio::steady_timer giveUp;
  bool graceRuns = false;  // the second standard output has after a stop
  asio::steady_timer deadline;
  bool deadlinePassed = false;
  std::vector<std::string> queued;       // results not yet handed to the writer
  std::size_t queuedBytes = 0;           // all ever queued
  bool handingOver = false;
  std::optional<StopSignals> signals;
  std::function<void()> stopping;
  int stopSignal = 0;
  bool outputFailed = false;
  bool ending = false;
  bool givenUp = false;
  bool finished = false;
  std::size_t linesNotWritten = 0;
  const char* whyNotWritten = "";
  DeviceEngine engine;  // last: its handlers reach the members above
};

Session::Session(Reporter& reports, EngineOptions engineOptions)
    : range(engineOptions.replyPorts), loop(std::make_unique<Loop>(*this, reports, WithRestsOfTheLastRun(std::move(engineOptions)))) {}

Session::~Session() {
  const std::string why = KeepRestsForTheNextRun(loop->engine, range);
  if (!why.empty()) {
    loop->reports.Report("reply ports: rests not kept",
                         "reply ports: how long each rests cannot be kept for the next run on them: " + why +
                             "; a run on them within a minute may take an answer meant for this one");
  }
}

asio::io_context& Session::Io() { return loop->io; }
DeviceEngine& Session::Engine() { return loop->engine; }
Reporter& Session::Reports() { return loop->reports; }

void Session::Write(std::string text) { loop->Queue(std::move(text)); }
void Session::Write(std::vector<std::string> texts) {
  for (std::string& text : texts) loop->Queue(std::move(text));
}

void Session::CatchStops(std::function<void()> stop) {
  loop->stopping = std::move(stop);
  loop->signals.emplace(loop->io, [loop = loop.get()](int signal) {
    if (!loop->deadlinePassed) loop->stopSignal = signal;  // the first stop says why
    loop->Stop();
    if (loop->ending) loop->Drain();  // standard output now gets its second, no more
  });
  if (loop->outputFailed || loop->deadlinePassed) loop->Stop();
}

void Session::StopAt(std::chrono::steady_clock::time_point deadline) {
  // Passed already (the names took that long to look up, say): nothing is to be sent at all.
  if (deadline <= std::chrono::steady_clock::now()) {
    loop->deadlinePassed = !loop->Stopped();
    return;
  }
  loop->deadline.expires_at(deadline);
  loop->deadline.async_wait([loop = loop.get()](const std::error_code& error) {
    if (error || loop->Stopped()) return;
    loop->deadlinePassed = true;
    loop->Stop();
    if (loop->ending) loop->Drain();
  });
}

std::size_t Session::Unwritten() const { return loop->queuedBytes - loop->output.Now().bytesWritten; }

int Session::StopSignal() const { return loop->stopSignal; }
bool Session::DeadlinePassed() const { return loop->deadlinePassed; }
bool Session::OutputFailed() const { return loop->outputFailed; }

void Session::End() {
  if (loop->ending) return;
  loop->ending = true;
  asio::post(loop->io, [loop = loop.get()] { loop->Drain(); });
}

void Session::Run() { loop->io.run(); }

std::size_t Session::LinesNotWritten() const { return loop->linesNotWritten; }
const char* Session::WhyNotWritten() const { return loop->whyNotWritten; }

}  // namespace obrindel::ctl
