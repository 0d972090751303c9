#pragma once

// The Windows program: the window, the rules it follows (window/WindowModel.h), and the device
// engine on a thread of its own, whose news reaches the window's thread through the window's
// bounded hand-offs.

#include "engine/Language.h"
#include "win32/Win32Handles.h"
#include "window/WindowEngine.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace obrindel {
class EngineThread;
class WindowModel;
class Reporter;
struct FoundDevice;
struct RequestOutcome;
}  // namespace obrindel

namespace obrindel::win32 {

class MainWindow;

class Application final : private WindowEngine {
 public:
  // `hostAddresses`: what the host's own name resolves to, searched from first.
  Application(InstanceHandle instance, Reporter& reports, Language language, std::vector<std::string> hostAddresses);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application() override;

  // Shows the window, starts the engine and runs until the window is closed.
  int Run(int show);

 private:
  // On the engine's thread.
  void TakeFound(std::vector<std::string> addresses);
  void TakeOutcome(RequestOutcome outcome);
  // On the window's thread: lists what waits in `foundWaiting`.
  void ListFound();

  // What the rules send.
  void Search() override;
  RequestId Send(DeviceRequest request) override;
  void Cancel(RequestId id) override;

  Reporter& reports;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowModel> rules;
  // Addresses found and not yet listed, gathered from every batch the engine took meanwhile, so
  // that the window lists a burst in a few large steps; bounded as the device list is.
  std::mutex foundMutex;
  std::vector<std::string> foundWaiting;
  // Last, so that its thread stops before anything it hands work to goes.
  std::unique_ptr<EngineThread> engine;
};

}  // namespace obrindel::win32
