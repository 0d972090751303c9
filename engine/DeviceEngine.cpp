#include "engine/DeviceEngine.h"

#include "engine/NameResolver.h"
#include "engine/Reporter.h"
#include "engine/UnitOfWork.h"
#include "net/ConfigVerdict.h"
#include "net/Constants.h"
#include "net/DatagramReceiver.h"
#include "net/DeviceAddress.h"
#include "net/DeviceAnnouncement.h"
#include "net/HostAddresses.h"
#include "net/InterfaceTable.h"
#include "net/LocalInterfaces.h"
#include "net/MessageReader.h"
#include "net/Requests.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

namespace obrindel {
namespace {

using Clock = std::chrono::steady_clock;

// " from <address>:<port>", for a report on a datagram.
std::string From(const Datagram& datagram) {
  return " from " + datagram.sender.address().to_string() + ":" + std::to_string(datagram.sender.port());
}

}  // namespace

struct DeviceEngine::Core {
  // A request from the moment it is sent until its outcome.
  struct Pending {
    Pending(asio::io_context& io, RequestId id, DeviceRequest request)
        : id(id), request(std::move(request)), timer(io), started(Clock::now()) {}

    RequestId id;
    DeviceRequest request;
    asio::steady_timer timer;
    Clock::time_point started;
    std::optional<asio::ip::address_v4> address;  // once resolved
    std::string bytes;
    std::size_t replyReceiver = 0;  // where its answer is to come
    int tries = 0;
    std::string unreadable;  // why the last answer that came could not be taken
  };

  Core(Reporter& reports, EngineHandlers handlers, EngineOptions options)
      : reports(reports), handlers(std::move(handlers)), options(std::move(options)) {}

  // ---- the engine's thread

  void Run() {
    RunUnitOfWork(reports, "device engine", [this] { io.run(); });
  }

  void OpenListener() {
    listener.emplace(io, 0, options.receive);
    listener->Start([this](std::span<const Datagram> batch) { TakeDiscoveryAnswers(batch); },
                    [this](const std::error_code& error) { ReportReceiveFailure("discovery listener", error); });
  }

  // Opens the reply receivers, all or none; returns their ports.
  std::vector<std::uint16_t> OpenReplyReceivers() {
    std::vector<std::unique_ptr<DatagramReceiver>> opened;
    for (std::size_t i = 0; i < std::max<std::size_t>(options.replyReceivers, 1); ++i) {
      const std::uint16_t port = options.replyPort == 0 ? 0 : static_cast<std::uint16_t>(options.replyPort + i);
      opened.push_back(std::make_unique<DatagramReceiver>(io, port, options.receive));
    }
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < opened.size(); ++i) {
      ports.push_back(opened[i]->Port());
      opened[i]->Start(
          [this, i](std::span<const Datagram> batch) {
            for (const Datagram& datagram : batch) {
              RunDatagramUnit(reports, "answer", [&] { TakeReply(datagram, i); }, [&] { return From(datagram); });
            }
          },
          [this](const std::error_code& error) { ReportReceiveFailure("reply receiver", error); });
    }
    replyReceivers = std::move(opened);
    return ports;
  }

  void ReportReceiveFailure(const char* receiver, const std::error_code& error) {
    reports.Report(std::string(receiver) + ": receive failed",
                   [&] { return std::string(receiver) + ": receive failed: " + error.message() + "; trying again"; });
  }

  // ---- discovery

  void Search() {
    if (!listener) {
      reports.Report("find: failed", "find: the discovery listener is not running; no request sent");
      return;
    }
    if (SendingStopped()) return;
    cards.clear();  // cards come and go between searches
    const std::string request = DiscoveryRequest();
    const asio::ip::udp::endpoint broadcast(asio::ip::make_address_v4(kBroadcastAddress), kDiscoveryPort);
    for (const std::string& address : SearchAddresses()) {
      RunUnitOfWork(reports, "find from " + address,
                    [&] { listener->SendFrom(asio::ip::make_address_v4(address), broadcast, request); });
    }
  }

  // The addresses of this host's name, and then those of every card that can broadcast now, so
  // that a network attached after start-up is searched too.
  std::vector<std::string> SearchAddresses() {
    std::vector<std::string> addresses = options.hostAddresses;
    RunUnitOfWork(reports, "find", [&] { addresses = AppendNewAddresses(addresses, BroadcastInterfaceAddresses()); });
    return addresses;
  }

  void TakeDiscoveryAnswers(std::span<const Datagram> batch) {
    found.clear();
    for (const Datagram& datagram : batch) {
      RunDatagramUnit(
          reports, "discovery answer",
          [&] {
            if (std::optional<std::string> address = CheckedAnnouncement(datagram)) {
              found.push_back({std::move(*address), Card(datagram.interfaceIndex), datagram.localAddress.to_string()});
            }
          },
          [&] { return From(datagram); });
    }
    if (!found.empty() && handlers.found) handlers.found(found);
  }

  // The address a discovery answer announces, once checked; anything else it holds is reported.
  std::optional<std::string> CheckedAnnouncement(const Datagram& datagram) {
    if (datagram.oversized) {
      reports.Report("discovery answer: too long", [&] { return "discovery answer" + From(datagram) + ": longer than 1024 bytes"; });
      return std::nullopt;
    }
    Announcement announced = ReadAnnouncement(datagram.payload);
    switch (announced.outcome) {
      case Announcement::Outcome::kAddress:
        break;
      case Announcement::Outcome::kNoAddress:
        return std::nullopt;
      case Announcement::Outcome::kNotAMessage:
        reports.Report("discovery answer: not a message",
                       [&] { return "discovery answer" + From(datagram) + ": " + DecodeFailure(datagram.payload); });
        return std::nullopt;
      case Announcement::Outcome::kNotText:
        reports.Report("discovery answer: \"ipAddr\" not text", [&] {
          return "discovery answer" + From(datagram) + ": \"ipAddr\" is not text: " + std::string(datagram.payload);
        });
        return std::nullopt;
      case Announcement::Outcome::kNotAnAddress:
        reports.Report("discovery answer: not an address", [&] {
          return "discovery answer" + From(datagram) + ": \"ipAddr\" is neither an IPv4 address in dotted decimal nor a host name: \"" +
                 announced.address + "\"";
        });
        return std::nullopt;
    }
    const DeviceText text = ReadDeviceText(announced.address);
    if (text.kind == DeviceText::Kind::kRefused) {
      reports.Report("discovery answer: not one device",
                     [&] { return "discovery answer" + From(datagram) + ": not listed: " + text.problem; });
      return std::nullopt;
    }
    return std::move(announced.address);
  }

  const std::string& Card(unsigned index) {
    auto card = cards.find(index);
    if (card == cards.end()) card = cards.emplace(index, CardName(index)).first;
    return card->second;
  }

  // ---- requests

  void Begin(RequestId id, DeviceRequest request) {
    auto& pending = *requests.emplace(id, std::make_unique<Pending>(io, id, std::move(request))).first->second;
    if (replyReceivers.empty()) return Finish(pending, RequestOutcome::Result::kUnreachable, "the reply receiver is not running; no request sent");
    const DeviceText text = ReadDeviceText(pending.request.device);
    switch (text.kind) {
      case DeviceText::Kind::kRefused:
        return Finish(pending, RequestOutcome::Result::kInvalid, text.problem);
      case DeviceText::Kind::kAddress:
        return Dispatch(pending, text.address);
      case DeviceText::Kind::kName:
        resolver.Resolve(pending.request.device,
                         [this, id](std::optional<asio::ip::address_v4> address, const std::string& problem) {
                           asio::post(io, [this, id, address, problem] { Resolved(id, address, problem); });
                         });
        return;
    }
  }

  void Resolved(RequestId id, std::optional<asio::ip::address_v4> address, const std::string& problem) {
    const auto found = requests.find(id);
    if (found == requests.end()) return;  // cancelled while the name resolved
    Pending& pending = *found->second;
    if (!address) return Finish(pending, RequestOutcome::Result::kUnreachable, pending.request.device + ": " + problem);
    if (auto why = WhyNotOneHost(*address)) {
      return Finish(pending, RequestOutcome::Result::kInvalid,
                    pending.request.device + " resolves to " + address->to_string() + ": " + *why);
    }
    Dispatch(pending, *address);
  }

  void Dispatch(Pending& pending, const asio::ip::address_v4& address) {
    pending.address = address;
    pending.replyReceiver = NextTurn(address);
    try {
      pending.bytes = RequestBytes(pending.request, replyReceivers[pending.replyReceiver]->Port());
    } catch (const std::exception& e) {
      pending.address.reset();
      return Finish(pending, RequestOutcome::Result::kInvalid, e.what());  // a port name that is not UTF-8
    }
    if (auto why = WhyUnsendable(pending.bytes)) {
      pending.address.reset();
      return Finish(pending, RequestOutcome::Result::kInvalid, *why);
    }
    const auto [waiting, added] = byAddress.try_emplace(address.to_uint(), pending.id);
    if (!added) {
      Pending& older = *requests.at(waiting->second);
      waiting->second = pending.id;
      older.address.reset();  // no longer the one this address's answers go to
      Finish(older, RequestOutcome::Result::kReplaced, "a later request to " + address.to_string() + " took its place");
    }
    SendTry(pending);
  }

  // The reply receiver for the next request to `address`: each in turn.
  std::size_t NextTurn(const asio::ip::address_v4& address) {
    if (replyReceivers.size() == 1) return 0;
    return turns[address.to_uint()]++ % replyReceivers.size();
  }

  bool SendingStopped() const { return options.sendingStopped && options.sendingStopped(); }

  void SendTry(Pending& pending) {
    if (SendingStopped()) return;  // the request waits, unsent, until it is forgotten
    try {
      asio::ip::udp::socket socket(io, asio::ip::udp::v4());
      socket.send_to(asio::buffer(pending.bytes), asio::ip::udp::endpoint(*pending.address, kDeviceServicePort));
    } catch (const std::system_error& e) {
      return Finish(pending, RequestOutcome::Result::kUnreachable, "send to " + pending.address->to_string() + ": " + e.what());
    }
    ++pending.tries;
    if (!pending.request.timing.timeout) return;
    pending.timer.expires_after(*pending.request.timing.timeout);
    pending.timer.async_wait([this, id = pending.id](const std::error_code& error) {
      if (!error) TryTimedOut(id);
    });
  }

  void TryTimedOut(RequestId id) {
    const auto found = requests.find(id);
    if (found == requests.end()) return;
    Pending& pending = *found->second;
    if (pending.tries <= pending.request.timing.retries) return SendTry(pending);
    const std::string tries = std::to_string(pending.tries) + (pending.tries == 1 ? " try" : " tries");
    std::string problem = "no answer to " + tries;
    if (!pending.unreadable.empty()) problem = "no readable answer to " + tries + "; the last said: " + pending.unreadable;
    Finish(pending, RequestOutcome::Result::kNoAnswer, std::move(problem));
  }

  // On reply receiver `receiver`: an answer is taken only for the request it answers.
  void TakeReply(const Datagram& datagram, std::size_t receiver) {
    if (datagram.oversized) {
      reports.Report("answer: too long", [&] { return "answer" + From(datagram) + ": dropped: longer than 1024 bytes"; });
      return;
    }
    std::optional<nlohmann::json> answer = DecodeMessage(datagram.payload);
    if (!answer) {
      reports.Report("answer: not a message", [&] { return "answer" + From(datagram) + ": " + DecodeFailure(datagram.payload); });
      return;
    }
    const auto method = answer->find("method");
    if (method == answer->end()) throw std::runtime_error("answer has no \"method\"");
    RequestKind kind = RequestKind::kQuery;
    if (*method == "POST") {
      kind = RequestKind::kConfiguration;
      if (handlers.configurationAnswer) handlers.configurationAnswer(answer->dump());
    } else if (*method != "GET") {
      reports.Report("answer: neither GET nor POST", [&] {
        return "answer" + From(datagram) + ": dropped: \"method\" is " + method->dump() + ", neither \"GET\" nor \"POST\"";
      });
      return;
    }
    const asio::ip::address_v4 sender = datagram.sender.address().to_v4();
    const auto waiting = byAddress.find(sender.to_uint());
    Pending* const asked = waiting == byAddress.end() ? nullptr : requests.at(waiting->second).get();
    if (!asked || asked->request.kind != kind || asked->replyReceiver != receiver) {
      reports.Report(std::string("answer: no ") + KindName(kind) + " waits for it", [&] {
        return "answer" + From(datagram) + ": dropped: no " + KindName(kind) + " to " + sender.to_string() +
               " waits for an answer (it is late, repeated, or was never asked for)";
      });
      return;
    }
    Pending& pending = *asked;
    RequestOutcome outcome = Outcome(pending, RequestOutcome::Result::kAnswered, {});
    try {
      if (kind == RequestKind::kQuery) {
        outcome.ports.listed = ReadNetIfConfig(*answer, outcome.ports.ports, outcome.ports.names);
      } else {
        outcome.verdict = JudgeConfigAnswer(*answer);
      }
    } catch (const std::exception& e) {
      pending.unreadable = e.what();
      throw std::runtime_error(std::string("not taken: ") + e.what() + "; the " + KindName(kind) + " waits on");
    }
    Forget(pending);
    if (handlers.finished) handlers.finished(std::move(outcome));
  }

  RequestOutcome Outcome(const Pending& pending, RequestOutcome::Result result, std::string problem) const {
    RequestOutcome outcome;
    outcome.id = pending.id;
    outcome.kind = pending.request.kind;
    outcome.device = pending.request.device;
    outcome.address = pending.address ? pending.address->to_string() : std::string();
    outcome.result = result;
    outcome.problem = std::move(problem);
    outcome.tries = pending.tries;
    outcome.elapsed = Clock::now() - pending.started;
    return outcome;
  }

  void Finish(Pending& pending, RequestOutcome::Result result, std::string problem) {
    RequestOutcome outcome = Outcome(pending, result, std::move(problem));
    Forget(pending);
    if (handlers.finished) handlers.finished(std::move(outcome));
  }

  void Cancel(RequestId id) {
    const auto found = requests.find(id);
    if (found != requests.end()) Forget(*found->second);
  }

  // Takes `pending` out of every table; it is gone afterwards.
  void Forget(Pending& pending) {
    if (pending.address) {
      const auto waiting = byAddress.find(pending.address->to_uint());
      if (waiting != byAddress.end() && waiting->second == pending.id) byAddress.erase(waiting);
    }
    requests.erase(pending.id);  // the timer goes with it, and its wait ends as cancelled
  }

  Reporter& reports;
  EngineHandlers handlers;
  EngineOptions options;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::optional<DatagramReceiver> listener;
  std::vector<std::unique_ptr<DatagramReceiver>> replyReceivers;
  NameResolver resolver;
  std::atomic<RequestId> lastId{0};
  std::unordered_map<RequestId, std::unique_ptr<Pending>> requests;
  std::unordered_map<std::uint32_t, RequestId> byAddress;  // the one request each device's answers go to
  std::unordered_map<std::uint32_t, std::size_t> turns;    // each device's next reply receiver
  std::unordered_map<unsigned, std::string> cards;         // card names by the system's index
  std::vector<FoundDevice> found;                          // a batch's devices, kept for its room
  std::thread thread;
};

DeviceEngine::DeviceEngine(Reporter& reports, EngineHandlers handlers, EngineOptions options)
    : core(std::make_unique<Core>(reports, std::move(handlers), std::move(options))) {}

DeviceEngine::~DeviceEngine() { Stop(); }

void DeviceEngine::Start() {
  RunUnitOfWork(core->reports, "discovery listener", [this] {
    core->OpenListener();
    discoveryPort = core->listener->Port();
  });
  RunUnitOfWork(core->reports, "reply receiver", [this] { replyPorts = core->OpenReplyReceivers(); });
  core->thread = std::thread([core = core.get()] { core->Run(); });
}

std::optional<std::uint16_t> DeviceEngine::ReplyPort() const {
  if (replyPorts.empty()) return std::nullopt;
  return replyPorts.front();
}

void DeviceEngine::Stop() {
  core->resolver.Close();
  core->io.stop();
  if (core->thread.joinable()) core->thread.join();
}

void DeviceEngine::Search() {
  asio::post(core->io, [core = core.get()] { RunUnitOfWork(core->reports, "find", [&] { core->Search(); }); });
}

RequestId DeviceEngine::Send(DeviceRequest request) {
  const RequestId id = ++core->lastId;
  asio::post(core->io, [core = core.get(), id, request = std::move(request)]() mutable {
    RunUnitOfWork(core->reports, KindName(request.kind), [&] { core->Begin(id, std::move(request)); });
  });
  return id;
}

int DeviceEngine::TriesOf(RequestId id) const {
  const auto found = core->requests.find(id);
  return found == core->requests.end() ? 0 : found->second->tries;
}

void DeviceEngine::Cancel(RequestId id) {
  asio::post(core->io, [core = core.get(), id] { core->Cancel(id); });
}

}  // namespace obrindel
