#include "win32/Application.h"

#include "engine/EngineThread.h"
#include "engine/RequestOutcome.h"
#include "engine/UnitOfWork.h"
#include "win32/MainWindow.h"
#include "window/WindowModel.h"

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

// The addresses of a batch go on together, so that thousands of devices answering at once cost
// the window few steps; only those beyond the bound are dropped. This thread alone posts here, so
// the room it is told stays free.
void Application::TakeFound(std::vector<std::string> addresses) {
  const auto reportDropped = [&](std::size_t count) {
    reports.ReportMany("discovery answer: the window is behind", count,
                       [&] { return "discovery answers: " + std::to_string(count) + " dropped: the window is behind"; });
  };
  HandOff& handOff = window->DiscoveryHandOff();
  const std::size_t room = handOff.Room();
  if (addresses.size() > room) {
    reportDropped(addresses.size() - room);
    addresses.resize(room);
  }
  if (addresses.empty()) return;
  const std::size_t count = addresses.size();
  WindowModel& model = *rules;
  const bool queued = handOff.Post([&model, addresses = std::move(addresses)] { model.DevicesFound(addresses); }, count);
  if (!queued) reportDropped(count);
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
