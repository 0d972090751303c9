#include "engine/DeviceEngine.h"

#include "engine/CardBroadcasts.h"
#include "engine/Discovery.h"
#include "engine/PendingRequests.h"
#include "engine/Reporter.h"
#include "engine/UnitOfWork.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace obrindel {

// The engine's two halves, searches and requests, and what both ask: whether an address is one
// of the cards' broadcast addresses.
struct DeviceEngine::Core {
  Core(asio::io_context& io, Reporter& reports, EngineHandlers handlers, EngineOptions givenOptions)
      : io(io),
        reports(reports),
        options(std::move(givenOptions)),
        cardBroadcasts(reports),
        discovery(io, reports, cardBroadcasts, options, std::move(handlers.found)),
        requests(io, reports, cardBroadcasts, options, std::move(handlers.finished), std::move(handlers.configurationAnswer)) {}

  asio::io_context& io;
  Reporter& reports;
  const EngineOptions options;
  CardBroadcasts cardBroadcasts;
  Discovery discovery;
  PendingRequests requests;
};

DeviceEngine::DeviceEngine(asio::io_context& io, Reporter& reports, EngineHandlers handlers, EngineOptions options)
    : core(std::make_unique<Core>(io, reports, std::move(handlers), std::move(options))) {}

DeviceEngine::~DeviceEngine() { core->requests.CloseResolver(); }

void DeviceEngine::Start() {
  RunUnitOfWork(core->reports, "discovery listener", [this] {
    core->discovery.Open();
    discoveryPort = core->discovery.Port();
  });
  RunUnitOfWork(core->reports, "reply ports", [this] {
    core->requests.OpenReplyPorts();
    replyPortsReady = true;
  });
  core->requests.KeepWithinOpenFiles();
}

void DeviceEngine::Search(SearchSent sent) {
  asio::post(core->io, [core = core.get(), sent = std::move(sent)]() mutable {
    RunUnitOfWork(core->reports, "find", [&] {
      core->discovery.Search(std::move(sent));
      core->cardBroadcasts.ReportFilteredAnswers();
    });
  });
}

void DeviceEngine::Sweep(std::vector<AddressSpan> spans, double perSecond, SweepProgress progress) {
  asio::post(core->io, [core = core.get(), spans = std::move(spans), perSecond, progress = std::move(progress)]() mutable {
    RunUnitOfWork(core->reports, "find", [&] {
      core->discovery.StartSweep(std::move(spans), perSecond, std::move(progress));
      core->cardBroadcasts.ReportFilteredAnswers();
    });
  });
}

RequestId DeviceEngine::Send(DeviceRequest request) {
  const RequestId id = core->requests.NextId();
  asio::post(core->io, [core = core.get(), id, request = std::move(request)]() mutable {
    RunUnitOfWork(core->reports, KindName(request.kind), [&] { core->requests.Begin(id, std::move(request)); });
  });
  return id;
}

void DeviceEngine::Cancel(RequestId id) {
  asio::post(core->io, [core = core.get(), id] { core->requests.Cancel(id); });
}

void DeviceEngine::StopSending() {
  core->discovery.StopSending();
  core->requests.StopSending();
}

int DeviceEngine::TriesOf(RequestId id) const { return core->requests.TriesOf(id); }

std::vector<PortRest> DeviceEngine::ReplyPortRests() const { return core->requests.ReplyPortRests(); }

std::uint64_t DeviceEngine::UnlistedAnswers() const { return core->discovery.Unlisted(); }

}  // namespace obrindel
