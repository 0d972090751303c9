#pragma once

#include "engine/DeviceEngine.h"

#include <memory>
#include <thread>

namespace obrindel {

// The device engine on an event loop of its own thread, for a program whose own thread must never
// wait on the network: the window's. Search(), Send() and Cancel() of the engine may be called from
// any thread; its handlers run on this one.
class EngineThread {
 public:
  EngineThread(Reporter& reports, EngineHandlers handlers, EngineOptions options = {});
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;
  // Stops, without waiting for a name server.
  ~EngineThread();

  // Binds the engine's sockets and starts the thread. Once, from the thread that owns this.
  void Start();
  // Ends the thread; nothing is handled afterwards.
  void Stop();

  DeviceEngine& Engine() { return *engine; }
  const DeviceEngine& Engine() const { return *engine; }

 private:
  struct Loop;
  std::unique_ptr<Loop> loop;  // first, so that it outlives the engine
  std::unique_ptr<DeviceEngine> engine;
  Reporter& reports;
  std::thread thread;
};

}  // namespace obrindel
