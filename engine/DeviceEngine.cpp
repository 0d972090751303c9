#include "engine/DeviceEngine.h"

#include "engine/NameResolver.h"
#include "engine/ReplySockets.h"
#include "engine/Reporter.h"
#include "engine/UnitOfWork.h"
#include "net/Constants.h"
#include "net/DatagramReceiver.h"
#include "net/DeviceAddress.h"
#include "net/DeviceAnnouncement.h"
#include "net/HostAddresses.h"
#include "net/LocalInterfaces.h"
#include "net/MessageReader.h"
#include "net/OpenFiles.h"
#include "net/ReplyReader.h"
#include "net/Requests.h"
#include "net/SendRefusal.h"

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <unordered_map>
#include <unordered_set>

namespace obrindel {
namespace {

using Clock = std::chrono::steady_clock;

// " from <address>:<port>", for a report on a datagram.
std::string From(const asio::ip::udp::endpoint& sender) {
  return " from " + sender.address().to_string() + ":" + std::to_string(sender.port());
}

// How soon a request's datagram that the system refused for now goes again, and for how long.
constexpr std::chrono::milliseconds kRefusedSendAgain{10};
constexpr std::chrono::seconds kRefusedSendGivesUp{5};

// Open files kept free for everything but reply sockets.
constexpr std::size_t kSpareFiles = 128;

// How long the cards' broadcast addresses, read once, are taken as still true.
constexpr std::chrono::seconds kCardsFresh{1};

// How often a sweep sends what its rate allows. It sends at most twice this long's share of its
// rate at once, however late the loop comes back to it: room for a step that comes a little late,
// none for a burst after a stall.
constexpr std::chrono::milliseconds kSweepTick{10};

// How long a search datagram that the system refuses for now (its buffers full) is tried again: a
// card's queue drains in far less, and datagrams held for a neighbour that does not answer are
// dropped after about three seconds.
constexpr std::chrono::seconds kRefusalPatience{5};
// How soon a broadcast that the system refused for now goes again.
constexpr std::chrono::milliseconds kRefusedBroadcastAgain{10};

std::string Milliseconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + " ms";
}

// "60 s", or "1500 ms" where seconds would round it.
std::string Duration(Clock::duration duration) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s" : Milliseconds(duration);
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
    std::optional<NameResolver::LookUpId> lookUp;  // while the name resolves
    // A socket of its own for each try, in the order they went: an answer is known for its try.
    std::vector<ReplySockets::Socket*> sockets;
    bool waitsForRetrySocket = false;  // a try timed out, and no socket is free for the next yet
    std::optional<Clock::time_point> refusedSince;  // the system refuses to send the try under way, for now
    int tries = 0;
    std::string unreadable;  // why the last answer that came could not be taken
    // A configuration's answer to an earlier try that came while a later try could still be
    // answered: the later one decides, and this is the outcome only if it gets none.
    struct EarlierAnswer {
      int tryNumber = 0;
      Reply reply;
    };
    std::optional<EarlierAnswer> earlier;
  };

  Core(asio::io_context& io, Reporter& reports, EngineHandlers handlers, EngineOptions options)
      : io(io),
        reports(reports),
        handlers(std::move(handlers)),
        options(std::move(options)),
        replySockets(
            io, this->options.replyPorts, this->options.replyPortRest, this->options.maxReplySockets,
            [this](ReplySockets::Socket& socket, std::string_view payload, bool oversized) {
              RunDatagramUnit(this->reports, "answer", [&] { TakeReply(socket, payload, oversized); },
                              [&] { return From(socket.sender); });
            },
            [this](const ReplySockets::Socket& socket, const std::error_code& error) {
              ReportReceiveFailure("reply port " + std::to_string(socket.port), error);
            }),
        socketWait(io) {}

  void OpenListener() {
    listener.emplace(io, 0, options.receive);
    listener->Start([this](std::span<const Datagram> batch) { TakeDiscoveryAnswers(batch); },
                    [this](const std::error_code& error) { ReportReceiveFailure("discovery listener", error); });
  }

  void ReportReceiveFailure(const std::string& receiver, const std::error_code& error) {
    reports.Report(receiver + ": receive failed",
                   [&] { return receiver + ": receive failed: " + error.message() + "; trying again"; });
  }

  // ---- the cards' own broadcast addresses, which reach every host of a network, never one device

  // Why `address` is no one device's for the networks of this host's cards, or nothing.
  std::optional<std::string> WhyLocalBroadcast(const asio::ip::address_v4& address) {
    if (Clock::now() - cardsReadAt >= kCardsFresh) {
      cardsReadAt = Clock::now();
      try {
        std::unordered_map<std::uint32_t, Broadcast> read;
        for (const LocalAddress& local : ReadLocalAddresses()) {
          if (!local.broadcast) continue;
          if (local.broadcastAddress) read.emplace(local.broadcastAddress->to_uint(), Broadcast{local.card, false});
          // The system takes the network's last address for a broadcast address too; its first
          // names the network, and is no host's.
          if (const auto last = NetworkBroadcastAddress(local.address, local.prefixLength)) {
            read.emplace(last->to_uint(), Broadcast{local.card, false});
            read.emplace(local.address.to_uint() & ~(0xffffffffu >> local.prefixLength), Broadcast{local.card, true});
          }
        }
        broadcasts = std::move(read);
      } catch (const std::exception& e) {
        // What was read before stays: the cards rarely change, and an empty list would let every
        // address through (a program short of open files fails here, say).
        reports.Report("cards: cannot be read", std::string("this host's cards cannot be read: ") + e.what() +
                                                    (broadcasts.empty() ? "" : "; their addresses as read before are kept"));
      }
    }
    const auto found = broadcasts.find(address.to_uint());
    if (found == broadcasts.end()) return std::nullopt;
    if (found->second.network) {
      return address.to_string() + " is the address of the network on this host's card " + found->second.card + ": no one device has it";
    }
    return address.to_string() + " is the broadcast address of the network on this host's card " + found->second.card +
           ": it reaches every device there, not one";
  }

  // ---- discovery

  // A broadcast search from the moment it starts until every broadcast has gone or been given up.
  struct BroadcastSearch {
    explicit BroadcastSearch(asio::io_context& io) : timer(io) {}

    std::vector<std::string> waiting;             // the local addresses still to go from, in order
    std::unordered_set<std::string> cardAddresses;  // those of cards that broadcast
    std::vector<std::string> unsearched;          // cards' addresses whose broadcast could not go
    Clock::time_point started;
    asio::steady_timer timer;
    SearchSent sent;
  };

  void Search(SearchSent sent) {
    if (!listener) {
      reports.Report("find: failed", "find: the discovery listener is not running; no request sent");
      if (sent) sent({});
      return;
    }
    if (sendingStopped) {
      if (sent) sent({});
      return;
    }
    cards.clear();  // cards come and go between searches
    cardsReadAt = {};
    auto search = std::make_unique<BroadcastSearch>(io);
    search->sent = std::move(sent);
    search->started = Clock::now();
    search->waiting = SearchAddresses(search->cardAddresses);
    searches.push_back(std::move(search));
    BroadcastStep(std::prev(searches.end()));
  }

  // Broadcasts from each address that waits; those the system refuses for now wait for the next
  // step, until they have waited long enough.
  void BroadcastStep(std::list<std::unique_ptr<BroadcastSearch>>::iterator at) {
    BroadcastSearch& search = **at;
    const auto waited = Clock::now() - search.started;
    const std::string request = DiscoveryRequest();
    const asio::ip::udp::endpoint broadcast(asio::ip::make_address_v4(kBroadcastAddress), kDiscoveryPort);
    std::vector<std::string> refused;
    for (const std::string& address : search.waiting) {
      if (sendingStopped) break;
      bool lost = true;  // until it has gone, or waits to go again
      RunUnitOfWork(reports, "find from " + address, [&] {
        const std::optional<std::system_error> failure = SendSearchDatagram(asio::ip::make_address_v4(address), broadcast, request);
        const bool forNow = failure && IsRefusedForNow(failure->code());
        const bool again = forNow && waited < kRefusalPatience;
        if (again) refused.push_back(address);
        lost = failure && !again;
        if (!lost) return;
        const std::string what = std::string(failure->what()) + (forNow ? "; refused for " + Milliseconds(waited) + ", given up" : "");
        reports.Report("find from " + address + ": " + what, "find from " + address + ": " + what);
      });
      if (lost && search.cardAddresses.contains(address)) search.unsearched.push_back(address);
    }
    search.waiting = std::move(refused);
    if (!search.waiting.empty() && !sendingStopped) {
      search.timer.expires_after(kRefusedBroadcastAgain);
      search.timer.async_wait([this, at](const std::error_code& error) {
        if (!error) RunUnitOfWork(reports, "find", [&] { BroadcastStep(at); });
      });
      return;
    }
    const SearchSent sent = std::move(search.sent);
    const std::vector<std::string> unsearched = std::move(search.unsearched);
    searches.erase(at);  // its timer goes with it
    if (sent) sent(unsearched);
  }

  // The addresses of this host's name, and then those of every card that can broadcast now, so
  // that a network attached after start-up is searched too; the cards' go into `cardAddresses`.
  std::vector<std::string> SearchAddresses(std::unordered_set<std::string>& cardAddresses) {
    std::vector<std::string> addresses = options.hostAddresses;
    RunUnitOfWork(reports, "find", [&] {
      const std::vector<std::string> onCards = BroadcastInterfaceAddresses();
      cardAddresses.insert(onCards.begin(), onCards.end());
      addresses = AppendNewAddresses(addresses, onCards);
    });
    return addresses;
  }

  // Sends a search datagram from the discovery listener's port; what the system said if it would
  // not take it.
  std::optional<std::system_error> SendSearchDatagram(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                                                      const std::string& request) {
    if (options.refuseSend) {
      if (const std::error_code refused = options.refuseSend(source.to_uint(), destination.address().to_v4().to_uint())) {
        return std::system_error(refused, "send from " + source.to_string() + " to " + destination.address().to_string());
      }
    }
    try {
      listener->SendFrom(source, destination, request);
    } catch (const std::system_error& e) {
      return e;
    }
    return std::nullopt;
  }

  void TakeDiscoveryAnswers(std::span<const Datagram> batch) {
    found.clear();
    for (const Datagram& datagram : batch) {
      RunDatagramUnit(
          reports, "discovery answer",
          [&] {
            if (std::optional<std::string> address = CheckedAnnouncement(datagram)) {
              found.push_back({std::move(*address), datagram.sender.address().to_string(), Card(datagram.interfaceIndex),
                               datagram.localAddress.to_string()});
            }
          },
          [&] { return From(datagram.sender); });
    }
    if (!found.empty() && handlers.found) handlers.found(found);
  }

  // The address a discovery answer announces, once checked; anything else it holds is reported.
  std::optional<std::string> CheckedAnnouncement(const Datagram& datagram) {
    const std::string from = datagram.sender.address().to_string();
    if (datagram.oversized) {
      reports.Report("discovery answer from " + from + ": too long",
                     [&] { return "discovery answer" + From(datagram.sender) + ": longer than 1024 bytes"; });
      return std::nullopt;
    }
    Announcement announced = ReadAnnouncement(datagram.payload);
    switch (announced.outcome) {
      case Announcement::Outcome::kAddress:
        break;
      case Announcement::Outcome::kNoAddress:
        return std::nullopt;
      case Announcement::Outcome::kNotAMessage:
        reports.Report("discovery answer from " + from + ": not a message", [&] {
          return "discovery answer" + From(datagram.sender) + ": " + DecodeFailure(datagram.payload);
        });
        return std::nullopt;
      case Announcement::Outcome::kNotText:
        reports.Report("discovery answer from " + from + ": \"ipAddr\" not text", [&] {
          return "discovery answer" + From(datagram.sender) + ": \"ipAddr\" is not text: " + std::string(datagram.payload);
        });
        return std::nullopt;
      case Announcement::Outcome::kNotAnAddress:
        reports.Report("discovery answer from " + from + ": not an address", [&] {
          return "discovery answer" + From(datagram.sender) +
                 ": \"ipAddr\" is neither an IPv4 address in dotted decimal nor a host name: \"" + announced.address + "\"";
        });
        return std::nullopt;
    }
    const DeviceText text = ReadDeviceText(announced.address);
    std::optional<std::string> refused;
    if (text.kind == DeviceText::Kind::kRefused) refused = text.problem;
    if (text.kind == DeviceText::Kind::kAddress) refused = WhyLocalBroadcast(asio::ip::address_v4(text.address));
    if (refused) {
      reports.Report("discovery answer from " + from + ": not one device",
                     [&] { return "discovery answer" + From(datagram.sender) + ": not listed: " + *refused; });
      return std::nullopt;
    }
    return std::move(announced.address);
  }

  // ---- a sweep: the discovery request to each of given addresses, paced

  struct Sweep {
    explicit Sweep(asio::io_context& io) : timer(io), routes(io) {}

    std::vector<AddressSpan> spans;
    std::size_t span = 0;       // the span under way ...
    std::uint64_t offset = 0;   // ... and the address in it that goes next
    SweepState state;
    std::optional<Clock::time_point> refusedSince;  // while the system refuses what the sweep sends
    double perSecond = 1;
    double allowance = 0;       // datagrams that may go now ...
    double most = 1;            // ... at most this many: two steps' share
    Clock::time_point filled;   // when the allowance last grew
    Clock::time_point due;      // when the step under way was due
    asio::steady_timer timer;
    // Connected to each address in turn, so that the system says which local address its routes
    // choose to reach it: the listener sends from every local address, and must be told which.
    asio::ip::udp::socket routes;
    SweepProgress progress;
  };

  void StartSweep(std::vector<AddressSpan> spans, double perSecond, SweepProgress progress) {
    auto sweep = std::make_unique<Sweep>(io);
    sweep->spans = std::move(spans);
    sweep->progress = std::move(progress);
    sweep->perSecond = std::max(perSecond, 1e-3);
    const double share = sweep->perSecond * std::chrono::duration<double>(kSweepTick).count();
    sweep->most = std::max(1.0, 2 * share);
    sweep->allowance = std::max(1.0, share);
    sweep->filled = sweep->due = Clock::now();
    std::error_code error;
    if (!listener) {
      reports.Report("find: failed", "find: the discovery listener is not running; no request sent");
      sweep->span = sweep->spans.size();
    } else if (sweep->routes.open(asio::ip::udp::v4(), error); !error) {
      sweep->routes.set_option(asio::socket_base::broadcast(true), error);  // a subnet's broadcast address may be given
    }
    if (error) {
      reports.Report("find: failed", "find: no socket to look up the routes with: " + error.message() + "; no request sent");
      sweep->span = sweep->spans.size();
    }
    if (sweep->span == sweep->spans.size()) sweep->state.unsent = sweep->spans;
    sweeps.push_back(std::move(sweep));
    SweepStep(std::prev(sweeps.end()));
  }

  // Sends what the sweep's rate allows by now, and comes back when more is allowed.
  void SweepStep(std::list<std::unique_ptr<Sweep>>::iterator at) {
    Sweep& sweep = **at;
    const auto now = Clock::now();
    sweep.allowance = std::min(sweep.most, sweep.allowance + std::chrono::duration<double>(now - sweep.filled).count() * sweep.perSecond);
    sweep.filled = now;
    const std::string request = DiscoveryRequest();
    while (!sendingStopped && sweep.allowance >= 1 && sweep.span < sweep.spans.size()) {
      const AddressSpan& span = sweep.spans[sweep.span];
      // What the system refuses for now goes again at the next step, the rest behind it in order.
      if (!SendSweepDatagram(sweep, asio::ip::address_v4(static_cast<std::uint32_t>(span.first + sweep.offset)), request)) break;
      ++sweep.state.done;
      sweep.allowance -= 1;
      if (++sweep.offset == span.Size()) {
        ++sweep.span;
        sweep.offset = 0;
      }
    }
    if (sendingStopped || sweep.span == sweep.spans.size()) {
      const SweepProgress progress = std::move(sweep.progress);
      SweepState state = std::move(sweep.state);
      state.finished = true;
      sweeps.erase(at);  // its timer goes with it
      if (progress) progress(state);
      return;
    }
    if (sweep.progress) sweep.progress(sweep.state);
    // Steps keep to their own times, so that a loop that comes back a little late loses nothing
    // of the rate; after a longer stall they start again from now, and what it missed is lost.
    const auto untilNext = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((1 - sweep.allowance) / sweep.perSecond));
    sweep.due += kSweepTick;
    if (sweep.due <= now) sweep.due = now + kSweepTick;
    sweep.due = std::max(sweep.due, now + untilNext);
    sweep.timer.expires_at(sweep.due);
    sweep.timer.async_wait([this, at](const std::error_code& error) {
      if (!error) RunUnitOfWork(reports, "find", [&] { SweepStep(at); });
    });
  }

  // Sends the sweep's datagram to `address`: false when the system refuses it for now and it is to
  // go again. One that cannot go is reported and listed as unsent.
  bool SendSweepDatagram(Sweep& sweep, const asio::ip::address_v4& address, const std::string& request) {
    const asio::ip::udp::endpoint destination(address, kDiscoveryPort);
    std::error_code error;
    sweep.routes.connect(destination, error);
    asio::ip::udp::endpoint local;
    if (!error) local = sweep.routes.local_endpoint(error);
    if (!error) {
      if (const std::optional<std::system_error> failure = SendSearchDatagram(local.address().to_v4(), destination, request)) {
        error = failure->code();
      }
    }
    if (!error) {
      sweep.refusedSince.reset();
      return true;
    }
    std::string given;
    if (IsRefusedForNow(error)) {
      // After a few seconds of refusals each refused datagram is given up at once, so that a
      // system that takes none keeps the sweep no longer than its rate does.
      const auto now = Clock::now();
      if (!sweep.refusedSince) sweep.refusedSince = now;
      if (now - *sweep.refusedSince < kRefusalPatience) return false;
      given = " for " + Milliseconds(now - *sweep.refusedSince) + ", given up";
    }
    reports.Report("find: cannot send",
                   [&] { return "find: " + address.to_string() + ": " + error.message() + given + "; the search goes on"; });
    std::vector<AddressSpan>& unsent = sweep.state.unsent;
    if (!unsent.empty() && std::uint64_t(unsent.back().last) + 1 == address.to_uint()) {
      unsent.back().last = address.to_uint();
    } else {
      unsent.push_back({address.to_uint(), address.to_uint()});
    }
    return true;
  }

  const std::string& Card(unsigned index) {
    auto card = cards.find(index);
    if (card == cards.end()) card = cards.emplace(index, CardName(index)).first;
    return card->second;
  }

  // ---- requests

  void Begin(RequestId id, DeviceRequest request) {
    auto& pending = *requests.emplace(id, std::make_unique<Pending>(io, id, std::move(request))).first->second;
    if (!replyPortsReady) return Finish(pending, RequestOutcome::Result::kUnreachable, "no reply port can be bound; no request sent");
    // The device was read once, where it was typed or listed; it is not read again here.
    const DeviceText& device = pending.request.device;
    switch (device.kind) {
      case DeviceText::Kind::kRefused:
        return Finish(pending, RequestOutcome::Result::kInvalid, device.problem);
      case DeviceText::Kind::kAddress:
        return Dispatch(pending, asio::ip::address_v4(device.address));
      case DeviceText::Kind::kName:
        pending.lookUp = resolver.Resolve(
            device.text, [this, id](std::optional<asio::ip::address_v4> address, const std::string& problem) {
              asio::post(io, [this, id, address, problem] { Resolved(id, address, problem); });
            });
        return;
    }
  }

  void Resolved(RequestId id, std::optional<asio::ip::address_v4> address, const std::string& problem) {
    const auto found = requests.find(id);
    if (found == requests.end()) return;  // cancelled while the name resolved
    Pending& pending = *found->second;
    pending.lookUp.reset();
    if (!address) return Finish(pending, RequestOutcome::Result::kUnreachable, pending.request.device.text + ": " + problem);
    if (auto why = WhyNotOneHost(*address)) {
      return Finish(pending, RequestOutcome::Result::kInvalid,
                    pending.request.device.text + " resolves to " + address->to_string() + ": " + *why);
    }
    Dispatch(pending, *address);
  }

  void Dispatch(Pending& pending, const asio::ip::address_v4& address) {
    if (auto why = WhyLocalBroadcast(address)) {
      const std::string named =
          pending.request.device.kind == DeviceText::Kind::kName ? pending.request.device.text + " resolves to " : std::string();
      return Finish(pending, RequestOutcome::Result::kInvalid, named + *why);
    }
    pending.address = address;
    if (!waitingForSocket.empty() || !TakeSocket(pending)) {
      // After those that wait already, so that a device's requests keep their order.
      waitingForSocket.push_back(pending.id);
      SendWaiting();
    }
  }

  // Gives `pending`'s next try a socket of its own and sends it; false when none may serve it yet.
  // A request that can never get one ends.
  bool TakeSocket(Pending& pending) {
    std::error_code failure;
    ReplySockets::Socket* socket = replySockets.Take(pending.address->to_uint(), pending.id, failure);
    if (!socket) {
      // Out of open files, with no idle socket to give way: waiting would not bring one sooner.
      if (failure) {
        Finish(pending, RequestOutcome::Result::kNoSocket, "no socket can be opened for the answer: " + failure.message());
        return true;
      }
      return false;
    }
    pending.sockets.push_back(socket);
    pending.waitsForRetrySocket = false;
    std::string bytes;
    try {
      bytes = RequestBytes(pending.request, socket->port);
    } catch (const std::exception& e) {
      Finish(pending, RequestOutcome::Result::kInvalid, e.what());  // a port name that is not UTF-8
      return true;
    }
    if (auto why = WhyUnsendable(bytes)) {
      Finish(pending, RequestOutcome::Result::kInvalid, *why);
      return true;
    }
    SendTry(pending, bytes);
    return true;
  }

  // Sends what waits for a socket while sockets can be had, in order; and wakes up again when an
  // idle socket may serve the first of them.
  void SendWaiting() {
    for (auto it = waitingForSocket.begin(); it != waitingForSocket.end();) {
      const auto found = requests.find(*it);
      if (found == requests.end()) {
        it = waitingForSocket.erase(it);  // ended while it waited
        continue;
      }
      Pending& pending = *found->second;
      if (blockedDevices.contains(pending.address->to_uint())) {
        ++it;  // a request to this device waits ahead of it
        continue;
      }
      const RequestId id = pending.id;
      if (TakeSocket(pending)) {
        it = std::find(waitingForSocket.begin(), waitingForSocket.end(), id);  // the list may have changed
        if (it != waitingForSocket.end()) it = waitingForSocket.erase(it);
        continue;
      }
      blockedDevices.insert(pending.address->to_uint());
      ++it;
    }
    std::optional<Clock::time_point> next;
    for (const std::uint32_t device : blockedDevices) {
      const auto at = replySockets.NextFor(device);
      if (at && (!next || *at < *next)) next = *at;
    }
    blockedDevices.clear();
    if (!next || waitingForSocket.empty()) return;
    // A range that runs short is said at once; without one, only a wait long enough to notice.
    if (replySockets.Ranged() || *next - Clock::now() >= std::chrono::seconds(1)) {
      // Else the run stands still for up to a minute with nothing said.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*next - Clock::now()).count() + 1;
      reports.Report("reply ports: none free", [&] {
        const std::string waiting =
            std::to_string(waitingForSocket.size()) + (waitingForSocket.size() == 1 ? " request waits" : " requests wait") +
            " up to " + std::to_string(seconds) + " s for a reply port: ";
        if (replySockets.Ranged()) {
          return waiting + "each port of the range rests " + Duration(replySockets.RangeRest()) +
                 " after every try it served, answered or not, so that no late or repeated answer is taken for " +
                 "another request; a larger range, or a shorter rest, waits less";
        }
        return waiting + "a port rests a minute after a request that went unanswered, and before it serves the same " +
               "device again, so that no late answer is taken for another request";
      });
    }
    socketWait.expires_at(*next);
    socketWait.async_wait([this](const std::error_code& error) {
      if (!error) SendWaiting();
    });
  }

  void SendTry(Pending& pending, std::string bytes) {
    if (sendingStopped) return;  // the request waits, unsent, until it is forgotten
    std::error_code error;
    pending.sockets.back()->socket.send_to(asio::buffer(bytes), asio::ip::udp::endpoint(*pending.address, kDeviceServicePort), 0,
                                           error);
    if (error && IsRefusedForNow(error)) {
      // The system has no room for it yet: it goes a moment later, not lost unsaid (the window
      // waits with no time-out that would try again).
      const auto now = Clock::now();
      if (!pending.refusedSince) pending.refusedSince = now;
      if (now - *pending.refusedSince < kRefusedSendGivesUp) {
        pending.timer.expires_after(kRefusedSendAgain);
        pending.timer.async_wait([this, id = pending.id, bytes = std::move(bytes)](const std::error_code& waited) mutable {
          if (waited) return;
          const auto found = requests.find(id);
          if (found != requests.end()) SendTry(*found->second, std::move(bytes));
        });
        return;
      }
    }
    pending.refusedSince.reset();
    if (error) {
      return Finish(pending, RequestOutcome::Result::kUnreachable, "send to " + pending.address->to_string() + ": " + error.message());
    }
    ++pending.tries;
    if (!pending.request.timing.timeout) return;
    pending.timer.expires_after(*pending.request.timing.timeout);
    pending.timer.async_wait([this, id = pending.id](const std::error_code& waited) {
      if (!waited) TryTimedOut(id);
    });
  }

  void TryTimedOut(RequestId id) {
    const auto found = requests.find(id);
    if (found == requests.end()) return;
    Pending& pending = *found->second;
    // An earlier try was answered after all: the device heard it, and nothing is sent again.
    if (pending.earlier) return TakeEarlierAnswer(pending);
    const std::string tries = std::to_string(pending.tries) + (pending.tries == 1 ? " try" : " tries");
    if (!pending.waitsForRetrySocket && pending.tries <= pending.request.timing.retries) {
      if (TakeSocket(pending)) return;
      // Each try has a port of its own, so that an earlier try's answer is never taken for a
      // later one's: the next waits for one, for as long as a try waits for its answer.
      pending.waitsForRetrySocket = true;
      waitingForSocket.push_front(pending.id);
      pending.timer.expires_after(*pending.request.timing.timeout);
      pending.timer.async_wait([this, id = pending.id](const std::error_code& waited) {
        if (!waited) TryTimedOut(id);
      });
      return SendWaiting();
    }
    std::string problem = "no answer to " + tries;
    if (!pending.unreadable.empty()) problem = "no readable answer to " + tries + "; the last said: " + pending.unreadable;
    if (pending.waitsForRetrySocket) problem += "; no reply port was free for another try";
    Finish(pending, RequestOutcome::Result::kNoAnswer, std::move(problem));
  }

  // The outcome of a configuration whose last try went unanswered: the last try that was.
  void TakeEarlierAnswer(Pending& pending) {
    Pending::EarlierAnswer earlier = std::move(*pending.earlier);
    pending.earlier.reset();
    const std::string note = "the answer is try " + std::to_string(earlier.tryNumber) + "'s; try " +
                             std::to_string(pending.tries) + " got none";
    if (earlier.reply.outcome == Reply::Outcome::kUnreadable) {
      return Finish(pending, RequestOutcome::Result::kUnreadable,
                    "the device's answer cannot be read: " + earlier.reply.problem + "; " + note);
    }
    RequestOutcome outcome = Outcome(pending, RequestOutcome::Result::kAnswered, {});
    outcome.verdict = std::move(earlier.reply.verdict);
    outcome.otherTries = note;
    Forget(pending, earlier.tryNumber);
    Finished(std::move(outcome));
  }

  // What an earlier try's answer said, where it differs from the last: for the result to say.
  static std::string EarlierDiffers(const Pending::EarlierAnswer& earlier, const Reply& last) {
    const std::string first = "try " + std::to_string(earlier.tryNumber) + " ";
    const Reply& was = earlier.reply;
    if (was.outcome == Reply::Outcome::kUnreadable) return first + "got an answer that cannot be read: " + was.problem;
    if (last.outcome == Reply::Outcome::kVerdict && was.verdict.success == last.verdict.success &&
        was.verdict.code == last.verdict.code && was.verdict.message == last.verdict.message) {
      return {};
    }
    if (was.verdict.success) return first + "was accepted";
    return first + "was refused (code " + was.verdict.code + (was.verdict.message ? ": " + *was.verdict.message : std::string()) + ")";
  }

  // A datagram at a reply socket: taken only as the answer of the request the socket serves, from
  // the device that request went to.
  void TakeReply(ReplySockets::Socket& socket, std::string_view payload, bool oversized) {
    const asio::ip::address_v4 sender = socket.sender.address().to_v4();
    const auto serving = socket.serving == 0 ? requests.end() : requests.find(socket.serving);
    Pending* const asked = serving == requests.end() ? nullptr : serving->second.get();
    if (!asked || !asked->address || *asked->address != sender) return DropStray(socket, asked, sender);

    Pending& pending = *asked;
    const RequestKind kind = pending.request.kind;
    const int tryNumber = static_cast<int>(std::find(pending.sockets.begin(), pending.sockets.end(), &socket) - pending.sockets.begin()) + 1;
    const bool lastTry = tryNumber == static_cast<int>(pending.sockets.size());
    Reply reply;
    if (oversized) {
      reply.problem = "it is longer than 1024 bytes";
    } else {
      reply = ReadReply(payload, kind == RequestKind::kQuery, static_cast<bool>(handlers.configurationAnswer));
      if (reply.configurationAnswer) handlers.configurationAnswer(*reply.configurationAnswer);
    }
    if (!lastTry && kind == RequestKind::kConfiguration) {
      // A later try has gone and may still be answered: its answer, not this one, decides.
      if (!pending.earlier || pending.earlier->tryNumber < tryNumber) pending.earlier = Pending::EarlierAnswer{tryNumber, reply};
      return;
    }
    if (reply.outcome == Reply::Outcome::kUnreadable) return Unreadable(pending, reply.problem);
    RequestOutcome outcome = Outcome(pending, RequestOutcome::Result::kAnswered, {});
    if (pending.earlier) outcome.otherTries = EarlierDiffers(*pending.earlier, reply);
    outcome.ports = std::move(reply.ports);
    outcome.verdict = std::move(reply.verdict);
    Forget(pending, tryNumber);
    Finished(std::move(outcome));
  }

  // An answer from the device asked that cannot be read: the request's outcome, or reported while
  // the request waits on.
  void Unreadable(Pending& pending, const std::string& why) {
    const std::string device = pending.address->to_string();
    if (pending.request.onUnreadable == UnreadableAnswer::kEnds) {
      return Finish(pending, RequestOutcome::Result::kUnreadable, "the device's answer cannot be read: " + why);
    }
    pending.unreadable = why;
    const char* kind = KindName(pending.request.kind);
    reports.Report("answer from " + device + ": cannot be read", [&] {
      return "answer from " + device + ": not taken: " + why + "; the " + kind + " waits on for one that can be read";
    });
  }

  // A datagram at a reply socket that is no answer of the request the socket serves.
  void DropStray(const ReplySockets::Socket& socket, const Pending* asked, const asio::ip::address_v4& sender) {
    const std::string from = sender.to_string();
    const std::string at = From(socket.sender);
    if (const ReplySockets::Use* earlier = replySockets.Served(socket, sender.to_uint())) {
      const auto after = Clock::now() - earlier->endedAt;
      const std::string kind = KindName(earlier->kind);
      return reports.Report("answer from " + from + ": late to a " + kind, [&] {
        return "answer" + at + ": dropped: it came " + Milliseconds(after) + " after the " + kind + " to " + from +
               " that it answers had ended (late); a later request is never given an earlier one's answer";
      });
    }
    if (asked && asked->address) {
      const std::string device = asked->address->to_string();
      const std::string kind = KindName(asked->request.kind);
      return reports.Report("answer from " + from + ": not from the device asked", [&] {
        return "answer" + at + ": dropped: it came to the port of a " + kind + " to " + device + ", which takes an answer from " +
               device + " only";
      });
    }
    const std::string port = std::to_string(socket.port);
    reports.Report("answer from " + from + ": nobody asked", [&] {
      return "answer" + at + ": dropped: no request waits for an answer at port " + port + " (it is late, repeated, or was never asked for)";
    });
  }

  RequestOutcome Outcome(const Pending& pending, RequestOutcome::Result result, std::string problem) const {
    RequestOutcome outcome;
    outcome.id = pending.id;
    outcome.kind = pending.request.kind;
    outcome.device = pending.request.device.text;
    outcome.address = pending.address ? AddressText(pending.address->to_uint()) : std::string();
    outcome.result = result;
    outcome.problem = std::move(problem);
    outcome.tries = pending.tries;
    outcome.elapsed = Clock::now() - pending.started;
    return outcome;
  }

  void Finish(Pending& pending, RequestOutcome::Result result, std::string problem) {
    RequestOutcome outcome = Outcome(pending, result, std::move(problem));
    Forget(pending);
    Finished(std::move(outcome));
  }

  void Finished(RequestOutcome outcome) {
    if (handlers.finished) handlers.finished(std::move(outcome));
  }

  void Cancel(RequestId id) {
    const auto found = requests.find(id);
    if (found != requests.end()) Forget(*found->second);
  }

  // Takes `pending` out of every table; it is gone afterwards, and its sockets may serve others as
  // their tries' endings allow: the socket of try `answeredTry` was answered, the rest were not.
  void Forget(Pending& pending, int answeredTry = 0) {
    if (pending.lookUp) resolver.Cancel(*pending.lookUp);
    const std::vector<ReplySockets::Socket*> sockets = std::move(pending.sockets);
    const RequestKind kind = pending.request.kind;
    const std::uint32_t device = pending.address ? pending.address->to_uint() : 0;
    requests.erase(pending.id);  // the timer goes with it, and its wait ends as cancelled
    if (sockets.empty()) return;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      const bool answered = static_cast<int>(i) + 1 == answeredTry;
      replySockets.Give(*sockets[i], device, kind, answered ? ReplySockets::Ending::kAnswered : ReplySockets::Ending::kUnanswered);
    }
    if (!waitingForSocket.empty() && !sendingWaitingSoon) {
      // Not from inside the handling of an answer: the next request goes once this one's end is told.
      sendingWaitingSoon = true;
      asio::post(io, [this] {
        sendingWaitingSoon = false;
        SendWaiting();
      });
    }
  }

  asio::io_context& io;
  Reporter& reports;
  EngineHandlers handlers;
  EngineOptions options;
  std::optional<DatagramReceiver> listener;
  ReplySockets replySockets;
  bool replyPortsReady = false;
  asio::steady_timer socketWait;
  NameResolver resolver;
  std::atomic<RequestId> lastId{0};
  std::unordered_map<RequestId, std::unique_ptr<Pending>> requests;
  std::deque<RequestId> waitingForSocket;            // in the order they were sent
  std::unordered_set<std::uint32_t> blockedDevices;  // while SendWaiting() runs
  bool sendingWaitingSoon = false;
  bool sendingStopped = false;
  std::unordered_map<unsigned, std::string> cards;  // card names by the system's index
  struct Broadcast {
    std::string card;
    bool network = false;  // the network's own address, not its broadcast address
  };
  std::unordered_map<std::uint32_t, Broadcast> broadcasts;  // the cards' broadcast addresses, and whose
  Clock::time_point cardsReadAt{};
  std::vector<FoundDevice> found;  // a batch's devices, kept for its room
  std::list<std::unique_ptr<Sweep>> sweeps;  // under way
  std::list<std::unique_ptr<BroadcastSearch>> searches;  // under way
};

DeviceEngine::DeviceEngine(asio::io_context& io, Reporter& reports, EngineHandlers handlers, EngineOptions options)
    : core(std::make_unique<Core>(io, reports, std::move(handlers), std::move(options))) {}

DeviceEngine::~DeviceEngine() { core->resolver.Close(); }

void DeviceEngine::Start() {
  RunUnitOfWork(core->reports, "discovery listener", [this] {
    core->OpenListener();
    discoveryPort = core->listener->Port();
  });
  RunUnitOfWork(core->reports, "reply ports", [this] {
    core->replySockets.Open();
    replyPortsReady = core->replyPortsReady = true;
  });
  // Reply sockets take only what the limit of open files leaves beside what is open now and what
  // the engine opens as it goes: the cards' reading, name look-ups, a sweep's routes, a search
  // from each address; a window opens files of its own as it goes too.
  if (const std::optional<OpenFiles> files = ReadOpenFiles()) {
    const std::size_t room = files->limit > files->open + kSpareFiles ? files->limit - files->open - kSpareFiles : 0;
    core->replySockets.LimitSockets(std::min(core->options.maxReplySockets, room));
  }
}

void DeviceEngine::Search(SearchSent sent) {
  asio::post(core->io, [core = core.get(), sent = std::move(sent)]() mutable {
    RunUnitOfWork(core->reports, "find", [&] { core->Search(std::move(sent)); });
  });
}

void DeviceEngine::Sweep(std::vector<AddressSpan> spans, double perSecond, SweepProgress progress) {
  asio::post(core->io, [core = core.get(), spans = std::move(spans), perSecond, progress = std::move(progress)]() mutable {
    RunUnitOfWork(core->reports, "find", [&] { core->StartSweep(std::move(spans), perSecond, std::move(progress)); });
  });
}

RequestId DeviceEngine::Send(DeviceRequest request) {
  const RequestId id = ++core->lastId;
  asio::post(core->io, [core = core.get(), id, request = std::move(request)]() mutable {
    RunUnitOfWork(core->reports, KindName(request.kind), [&] { core->Begin(id, std::move(request)); });
  });
  return id;
}

void DeviceEngine::Cancel(RequestId id) {
  asio::post(core->io, [core = core.get(), id] { core->Cancel(id); });
}

void DeviceEngine::StopSending() { core->sendingStopped = true; }

int DeviceEngine::TriesOf(RequestId id) const {
  const auto found = core->requests.find(id);
  return found == core->requests.end() ? 0 : found->second->tries;
}

}  // namespace obrindel
