#pragma once

// Runs the requests for many device lines over the device engine: at most `parallel` requests
// waiting for answers at once, and never two at once for one device (one IPv4 address: two names
// of one device count as one). A device's lines go one after the other, in the order listed. Each
// line's requests (query, configuration, verification) follow each other at once. Everything runs
// on the event loop that runs the engine. Host names come looked up already (engine/NameLookUps.h):
// a line that names one is asked at the address it resolved to, or gets its result from why it
// did not, and no name is looked up again.

#include "engine/DeviceRequest.h"
#include "engine/NameLookUps.h"
#include "engine/RequestOutcome.h"
#include "engine/WorkList.h"
#include "engine/WorkResult.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace obrindel {

class DeviceEngine;

struct WorkSettings {
  RequestTiming timing;
  int parallel = 1;
  bool verify = false;  // `set`: read each device's port back afterwards
  bool ifNeeded = false;  // `set`: read each port first, and configure only one that differs
  bool withChange = false;    // each line sets a port (`set`)
  bool onePerDevice = false;  // a device's first line stands for its others, which one query serves (`check`)
};

class DeviceWork {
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

  // `lines`, which must outlive this, holds the work, its duplicates dropped (WorkList::Distinct());
  // `names` what each host name that a line gives as its device came to. A line's result is made
  // as it begins, and goes to `result` as soon as it is known, on the loop: what the work holds
  // grows with what is under way, not with the lines.
  DeviceWork(DeviceEngine& engine, const WorkList& lines, std::map<std::string, LookedUp> names, WorkSettings settings,
             std::function<void(Result)> result);
  DeviceWork(const DeviceWork&) = delete;
  DeviceWork& operator=(const DeviceWork&) = delete;
  ~DeviceWork();

  void Start();
  // While held, no further line begins (its results' reader is behind, say); the lines under way
  // go on. Released, the work goes on where it was.
  void Hold(bool held);
  // The engine's `finished` handler: the end of one of this scheduler's requests.
  void Finished(RequestOutcome outcome);
  // Sends nothing more and forgets the requests still waiting; each line that had one gets a
  // result (kStopped) saying what is known of it, with the tries its request made. Call it once
  // the engine sends nothing more, so that those are all it made.
  Left Stop();
  // After Stop(): gives the next line whose work had not begun its result (kStopped), device by
  // device, the devices under way first; false when none is left. One at a time, so that their
  // reader takes them as it can rather than all at once.
  bool StopNext();

  Counts Count() const;
  bool Done() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace obrindel
