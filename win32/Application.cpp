#include "win32/Application.h"

#include "engine/EngineThread.h"
#include "engine/RequestOutcome.h"
#include "engine/UnitOfWork.h"
#include "win32/MainWindow.h"
#include "win32/UnwiredEvents.h"

#include <span>

namespace obrindel::win32 {

Application::Application(InstanceHandle instance, Reporter& reports, Language language, std::vector<std::string> hostAddresses)
    : reports(reports), window(std::make_unique<MainWindow>(instance, language)), rules(std::make_unique<UnwiredEvents>(reports)) {
  window->Connect(*rules);
  EngineHandlers handlers;
  handlers.found = [this](std::span<const FoundDevice> found) {
    std::vector<std::string> addresses;
    addresses.reserve(found.size());
    for (const FoundDevice& device : found) addresses.push_back(device.address);
    TakeFound(addresses);
  };
  handlers.finished = [this](RequestOutcome outcome) { TakeOutcome(std::move(outcome)); };
  handlers.configurationAnswer = [&reports](const std::string& answer) { reports.Print("----post res: " + answer); };
  EngineOptions options;
  options.hostAddresses = std::move(hostAddresses);
  engine = std::make_unique<EngineThread>(reports, std::move(handlers), std::move(options));
}

Application::~Application() {
  if (engine) engine->Stop();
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
void Application::TakeFound(const std::vector<std::string>& found) {
  std::vector<std::string> addresses = found;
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
  WindowEvents& events = *rules;
  Reporter& voice = reports;
  const bool queued = handOff.Post(
      [&events, &voice, addresses = std::move(addresses)] {
        RunDatagramUnit(voice, "discovery answer", [&] { events.Found(addresses); }, [] { return std::string(); });
      },
      count);
  if (!queued) reportDropped(count);
}

void Application::TakeOutcome(RequestOutcome outcome) {
  const std::string from = " from " + (outcome.address.empty() ? outcome.device : outcome.address);
  WindowEvents& events = *rules;
  Reporter& voice = reports;
  const bool queued = window->ReplyHandOff().Post([&events, &voice, outcome = std::move(outcome), from] {
    RunDatagramUnit(voice, "answer", [&] { events.Finished(outcome); }, [&] { return from; });
  });
  if (!queued) {
    reports.Report("answer: the window is behind", [&] { return "answer" + from + ": dropped: the window is behind"; });
  }
}

}  // namespace obrindel::win32
