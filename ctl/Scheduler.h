#pragma once

// Runs the requests for many device lines over the device engine: at most `parallel` requests
// waiting for answers at once, and never two at once for one device (one IPv4 address: two names
// of one device count as one), so that no request takes another's place in the engine. A
// device's lines go one after the other: in the order listed, those that give it as an address
// (a name's lines join once it resolves). Each line's requests (query, configuration,
// verification) follow each other at once.
//
// Its state is shared by three threads: the main thread starts and stops it and takes results,
// the engine's thread reports each request's end, and name resolution reports each name.

#include "ctl/Result.h"
#include "engine/DeviceRequest.h"
#include "engine/RequestOutcome.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace obrindel {
class DeviceEngine;
}

namespace obrindel::ctl {

struct SchedulerSettings {
  RequestTiming timing;
  int parallel = 1;
  bool verify = false;  // `set`: read each device's port back afterwards
  // Asked before each line's next request is handed to the engine, on any thread: true once the
  // work is to stop. No line begins a step from then on, even before the main thread gets round to
  // Stop(), so that lines not begun are not reported as stopped. (That nothing more goes out on
  // the wire is the engine's own check.)
  std::function<bool()> stopping;
};

class Scheduler {
 public:
  struct Counts {
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t failed = 0;
  };
  // What was left when the work was stopped.
  struct Left {
    std::size_t waiting = 0;         // requests that were waiting for an answer, now forgotten
    std::size_t configurations = 0;  // of them, configurations a device may have applied
    std::size_t notDone = 0;         // lines without a result
  };

  // `lines` holds the work, one entry a device line: device, and for `set` the change. `wake` is
  // called, on any thread and under no lock of the caller's, once every line has its result;
  // results before that wait until they are taken.
  Scheduler(DeviceEngine& engine, std::vector<Result> lines, SchedulerSettings settings, std::function<void()> wake);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();

  void Start();
  // The engine's `finished` handler: the end of one of this scheduler's requests.
  void Finished(RequestOutcome outcome);
  // Sends nothing more and forgets the requests still waiting; each line that had one gets a
  // result (kStopped) saying what is known of it, with the tries its request made. Once the
  // engine has stopped, so that those are all it made.
  Left Stop();

  // The results finished since the last call, in the order they finished.
  std::vector<Result> TakeResults();
  Counts Count() const;
  bool Done() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace obrindel::ctl
