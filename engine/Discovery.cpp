#include "engine/Discovery.h"

#include "engine/EngineReports.h"
#include "engine/UnitOfWork.h"
#include "net/Constants.h"
#include "net/DeviceAddress.h"
#include "net/DeviceAnnouncement.h"
#include "net/HostAddresses.h"
#include "net/LocalInterfaces.h"
#include "net/MessageReader.h"
#include "net/PacketInfo.h"
#include "net/Requests.h"
#include "net/SendRefusal.h"

#include <algorithm>

namespace obrindel {
namespace {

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

}  // namespace

Discovery::Discovery(asio::io_context& io, Reporter& reports, CardBroadcasts& cardBroadcasts, const EngineOptions& options,
                     OnFound onFound)
    : io(io), reports(reports), cardBroadcasts(cardBroadcasts), options(options), onFound(std::move(onFound)) {}

Discovery::~Discovery() = default;

void Discovery::Open() {
  listener.emplace(io, 0, options.receive);
  listener->Start([this](std::span<const Datagram> batch) { TakeDiscoveryAnswers(batch); },
                  [this](const std::error_code& error) { ReportReceiveFailure(reports, "discovery listener", error); });
}

std::optional<std::uint16_t> Discovery::Port() const {
  if (!listener) return std::nullopt;
  return listener->Port();
}

void Discovery::Search(SearchSent sent) {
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
  cardBroadcasts.ReadAgain();
  auto search = std::make_unique<BroadcastSearch>(io);
  search->sent = std::move(sent);
  search->started = Clock::now();
  search->waiting = SearchAddresses(search->cardAddresses);
  searches.push_back(std::move(search));
  BroadcastStep(std::prev(searches.end()));
}

// Broadcasts from each address that waits; those the system refuses for now wait for the next
// step, until they have waited long enough.
void Discovery::BroadcastStep(std::list<std::unique_ptr<Discovery::BroadcastSearch>>::iterator at) {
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
std::vector<std::string> Discovery::SearchAddresses(std::unordered_set<std::string>& cardAddresses) {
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
std::optional<std::system_error> Discovery::SendSearchDatagram(const asio::ip::address_v4& source,
                                                                const asio::ip::udp::endpoint& destination, const std::string& request,
                                                                unsigned cardIndex) {
  if (options.refuseSend) {
    if (const std::error_code refused = options.refuseSend(source.to_uint(), destination.address().to_v4().to_uint())) {
      return std::system_error(refused, "send from " + source.to_string() + " to " + destination.address().to_string());
    }
  }
  try {
    listener->SendFrom(source, destination, request, cardIndex);
  } catch (const std::system_error& e) {
    return e;
  }
  return std::nullopt;
}

void Discovery::TakeDiscoveryAnswers(std::span<const Datagram> batch) {
  found.clear();
  for (const Datagram& datagram : batch) {
    bool listed = false;
    RunDatagramUnit(
        reports, "discovery answer",
        [&] {
          if (std::optional<std::string> address = CheckedAnnouncement(datagram)) {
            found.push_back({std::move(*address), datagram.sender.address().to_string(), Card(datagram.interfaceIndex),
                             datagram.localAddress.to_string()});
            FoundDevice& device = found.back();
            device.name = NameOnCard(device.address, device.card);
            device.sourceName = NameOnCard(device.source, device.card);
            listed = true;
          }
        },
        [&] { return From(datagram.sender); });
    if (!listed) ++unlisted;
  }
  if (!found.empty() && onFound) onFound(found);
}

// The address a discovery answer announces, once checked; anything else it holds is reported.
std::optional<std::string> Discovery::CheckedAnnouncement(const Datagram& datagram) {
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
  if (text.kind == DeviceText::Kind::kAddress) refused = cardBroadcasts.WhyNotOneDevice(asio::ip::address_v4(text.address));
  if (refused) {
    reports.Report("discovery answer from " + from + ": not one device",
                   [&] { return "discovery answer" + From(datagram.sender) + ": not listed: " + *refused; });
    return std::nullopt;
  }
  return std::move(announced.address);
}

void Discovery::StartSweep(std::vector<AddressSpan> spans, double perSecond, SweepProgress progress) {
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
  } else {
    error = OpenRoutes(*sweep, 0);  // that one can be had at all: each span opens its own
  }
  if (error) {
    reports.Report("find: failed", "find: no socket to look up the routes with: " + error.message() + "; no request sent");
    sweep->span = sweep->spans.size();
  }
  if (sweep->span == sweep->spans.size()) sweep->state.unsent = sweep->spans;
  sweeps.push_back(std::move(sweep));
  SweepStep(std::prev(sweeps.end()));
}

// Opens the sweep's routes socket for the span under way, tied to card `cardIndex` (0: none), so
// that it says which of the card's own addresses reaches an address of the span.
std::error_code Discovery::OpenRoutes(Sweep& sweep, unsigned cardIndex) {
  std::error_code error;
  if (sweep.routes.is_open()) sweep.routes.close(error);
  sweep.routes.open(asio::ip::udp::v4(), error);
  if (!error) sweep.routes.set_option(asio::socket_base::broadcast(true), error);  // a subnet's broadcast address may be given
  if (!error && cardIndex != 0) {
    try {
      SendThroughCard(sweep.routes.native_handle(), cardIndex);
    } catch (const std::system_error& e) {
      error = e.code();
    }
  }
  return error;
}

// Sends what the sweep's rate allows by now, and comes back when more is allowed.
void Discovery::SweepStep(std::list<std::unique_ptr<Discovery::Sweep>>::iterator at) {
  Sweep& sweep = **at;
  const auto now = Clock::now();
  sweep.allowance = std::min(sweep.most, sweep.allowance + std::chrono::duration<double>(now - sweep.filled).count() * sweep.perSecond);
  sweep.filled = now;
  const std::string request = DiscoveryRequest();
  while (!sendingStopped && sweep.allowance >= 1 && sweep.span < sweep.spans.size()) {
    const AddressSpan& span = sweep.spans[sweep.span];
    // What the system refuses for now goes again at the next step, the rest behind it in order.
    if (!SendSweepDatagram(sweep, asio::ip::address_v4(static_cast<std::uint32_t>(span.first + sweep.offset)), span.cardIndex, request)) {
      break;
    }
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
bool Discovery::SendSweepDatagram(Sweep& sweep, const asio::ip::address_v4& address, unsigned cardIndex, const std::string& request) {
  const asio::ip::udp::endpoint destination(address, kDiscoveryPort);
  std::error_code error;
  if (sweep.routesSpan != sweep.span) {
    error = OpenRoutes(sweep, cardIndex);
    if (!error) sweep.routesSpan = sweep.span;
  }
  if (!error) sweep.routes.connect(destination, error);
  asio::ip::udp::endpoint local;
  if (!error) local = sweep.routes.local_endpoint(error);
  if (!error) {
    if (const std::optional<std::system_error> failure = SendSearchDatagram(local.address().to_v4(), destination, request, cardIndex)) {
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
  if (!unsent.empty() && unsent.back().cardIndex == cardIndex && std::uint64_t(unsent.back().last) + 1 == address.to_uint()) {
    unsent.back().last = address.to_uint();
  } else {
    unsent.push_back({address.to_uint(), address.to_uint(), cardIndex});
  }
  return true;
}

// `address` with `card` where the networks of several cards hold it, else as it is; a host name as
// it is, whose addresses the name server tells.
std::string Discovery::NameOnCard(const std::string& address, const std::string& card) {
  const std::optional<asio::ip::address_v4> dotted = ParseDottedQuad(address);
  if (!dotted || card.empty() || !cardBroadcasts.OnSeveralCards(*dotted)) return address;
  return DeviceName(address, card);
}

const std::string& Discovery::Card(unsigned index) {
  auto card = cards.find(index);
  if (card == cards.end()) card = cards.emplace(index, CardName(index)).first;
  return card->second;
}

}  // namespace obrindel
