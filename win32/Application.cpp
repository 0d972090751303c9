#include "win32/Application.h"

#include "engine/EngineThread.h"
#include "engine/RequestOutcome.h"
#include "engine/UnitOfWork.h"
#include "win32/MainWindow.h"
#include "window/WindowModel.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace obrindel::win32 {

Application::Application(InstanceHandle instance, Reporter& reports, Language language, std::vector<std::string> hostAddresses)
    : reports(reports), window(std::make_unique<MainWindow>(instance, language)) {
  EngineHandlers handlers;
  handlers.found = [this](std::span<const FoundDevice> found) {
    std::vector<std::string> addresses;
    addresses.reserve(found.size());
    for (const FoundDevice& device : found) addresses.push_back(device.name);
    TakeFound(std::move(addresses));
  };
  handlers.finished = [this](RequestOutcome outcome) { TakeOutcome(std::move(outcome)); };
  handlers.configurationAnswer = [&reports](const std::string& answer) { reports.Print("----post res: " + answer); };
  EngineOptions options;
  options.hostAddresses = std::move(hostAddresses);
  engine = std::make_unique<EngineThread>(reports, std::move(handlers), std::move(options));
  rules = std::make_unique<WindowModel>(*window, static_cast<WindowEngine&>(*this), reports, language);
  window->Connect(*rules);
  if (window->Handle() != nullptr) rules->Open();
}

Application::~Application() {
  if (engine) engine->Stop();
  // While the rules still live: a window closed here tells them so.
  window.reset();
}

int Application::Run(int show) {
  if (window->Handle() == nullptr) {
    reports.Report("start-up", "start-up: the window could not be made");
    return 1;
  }
  window->Show(show);
  // Once the window shows, so that it appears as soon as a plain one would; no control can be
  // used before the message loop runs, and by then the engine's ports are bound.
  RunUnitOfWork(reports, "start-up", [this] { engine->Start(); });
  const int status = window->Run();
  engine->Stop();
  return status;
}

// The addresses of every batch that comes while the window is busy go on together, so that
// thousands of devices answering at once cost the window few steps; only those beyond the bound
// are dropped. One piece of work waits in the hand-off for them all.
void Application::TakeFound(std::vector<std::string> addresses) {
  const auto reportDropped = [&](std::size_t count) {
    reports.ReportMany("discovery answer: the window is behind", count,
                       [&] { return "discovery answers: " + std::to_string(count) + " dropped: the window is behind"; });
  };
  std::size_t dropped = 0;
  bool first = false;
  {
    const std::lock_guard lock(foundMutex);
    const std::size_t room = MainWindow::kDiscoveryBacklog - std::min(foundWaiting.size(), MainWindow::kDiscoveryBacklog);
    if (addresses.size() > room) {
      dropped = addresses.size() - room;
      addresses.resize(room);
    }
    first = foundWaiting.empty() && !addresses.empty();
    foundWaiting.insert(foundWaiting.end(), std::make_move_iterator(addresses.begin()), std::make_move_iterator(addresses.end()));
  }
  if (dropped > 0) reportDropped(dropped);
  if (!first) return;
  if (window->DiscoveryHandOff().Post([this] { ListFound(); })) return;
  std::vector<std::string> lost;
  {
    const std::lock_guard lock(foundMutex);
    lost.swap(foundWaiting);
  }
  reportDropped(lost.size());
}

void Application::ListFound() {
  std::vector<std::string> addresses;
  {
    const std::lock_guard lock(foundMutex);
    addresses.swap(foundWaiting);
  }
  rules->DevicesFound(addresses);
}

void Application::TakeOutcome(RequestOutcome outcome) {
  const std::string from = " from " + (outcome.address.empty() ? outcome.device : outcome.address);
  WindowModel& model = *rules;
  const bool queued = window->ReplyHandOff().Post([&model, outcome = std::move(outcome)] { model.RequestFinished(outcome); });
  if (!queued) {
    reports.Report("answer: the window is behind", [&] { return "answer" + from + ": dropped: the window is behind"; });
  }
}

void Application::Search() { engine->Engine().Search(); }

RequestId Application::Send(DeviceRequest request) { return engine->Engine().Send(std::move(request)); }

void Application::Cancel(RequestId id) { engine->Engine().Cancel(id); }

}  // namespace obrindel::win32
