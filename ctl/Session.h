#pragma once

// One run of a command on one event loop: the device engine, the stop signals, the results on
// standard output and the end of the run. Everything but the writing of results and reports (on
// their writers' threads) and name look-ups (on the resolver's) happens on this loop, so nothing
// here needs a lock, and a stop is handled the moment it comes, whatever the streams are doing.

#include "engine/DeviceEngine.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace asio {
class io_context;
}

namespace obrindel {
class Reporter;
}

namespace obrindel::ctl {

class Session {
 public:
  Session(Reporter& reports, EngineOptions engineOptions);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  asio::io_context& Io();
  DeviceEngine& Engine();
  Reporter& Reports();

  // Where the engine's news goes, on the loop: a search's devices, and each request's end.
  std::function<void(std::span<const FoundDevice>)> found;
  std::function<void(RequestOutcome)> finished;

  // Queues results for standard output; never waits.
  void Write(std::string text);
  void Write(std::vector<std::string> texts);
  // Bytes queued that standard output has not taken yet, and what is called on the loop each
  // time it has taken some: a writer of many results paces itself by them.
  std::size_t Unwritten() const;
  std::function<void()> outputTook;
  // After a stop, what queues more results as standard output takes them, within the second it
  // gets: called once the run ends and again each time everything queued is written, it returns
  // whether more is to come.
  std::function<bool()> moreAfterStop;

  // From now on, the first stop signal, or standard output failing (its reader gone), calls `stop`
  // once, on the loop. Both are ignored until then.
  void CatchStops(std::function<void()> stop);
  // At `deadline` the work stops as after a stop signal (once the stops are caught, and at once
  // when it has passed already), unless something stopped it before.
  void StopAt(std::chrono::steady_clock::time_point deadline);
  int StopSignal() const;      // the signal that stopped the work, or 0
  bool DeadlinePassed() const;  // the deadline stopped the work
  bool OutputFailed() const;    // standard output could not be written

  // Ends the run once standard output has taken everything queued. After a stop it gets a second
  // to take each further piece, and what it does not take by then is given up.
  void End();
  // Runs the loop until End() is done.
  void Run();

  // What standard output did not take, once the run has ended, and why.
  std::size_t LinesNotWritten() const;
  const char* WhyNotWritten() const;

 private:
  const std::optional<PortRange> range;  // fixed reply ports, whose rests the next run on them keeps
  struct Loop;
  std::unique_ptr<Loop> loop;
};

}  // namespace obrindel::ctl
