#include "engine/ReplySockets.h"

#include <algorithm>
#include <asio/error.hpp>

namespace obrindel {
namespace {

// How many new sockets a request tries before it takes none: the system may hand out again a port
// that gave way a moment ago.
constexpr int kPortsTried = 8;

// Whether binding to a port of the system's choosing failed because it has none left; as Asio
// says it on Windows, as the system call does on Linux.
bool NoPortLeft(const std::error_code& error) {
  return error == asio::error::address_in_use || error == std::errc::address_in_use;
}

}  // namespace

ReplySockets::ReplySockets(asio::io_context& io, std::optional<PortRange> range, Clock::duration rangeRest,
                           std::size_t maxSockets, Clock::duration reuseAfter, OnDatagram onDatagram, OnFailure onFailure)
    : range(range),
      rangeRest(rangeRest),
      maxSockets(std::max<std::size_t>(maxSockets, 1)),
      reuseAfter(reuseAfter),
      onDatagram(std::move(onDatagram)),
      onFailure(std::move(onFailure)),
      system(
          io,
          [this](DatagramSockets::Id id, const Datagram& datagram) {
            Socket& socket = *sockets[id];
            socket.sender = datagram.sender;
            socket.arrivalCard = datagram.interfaceIndex;
            this->onDatagram(socket, datagram.payload, datagram.oversized);
          },
          [this](DatagramSockets::Id id, const std::error_code& error) { this->onFailure(*sockets[id], error); }) {}

ReplySockets::~ReplySockets() = default;

void ReplySockets::Open(const std::vector<PortRest>& resting) {
  if (!range) return;
  for (unsigned port = range->first; port <= range->last; ++port) {
    try {
      idle.push_back(&Add(static_cast<std::uint16_t>(port)));
    } catch (const std::system_error& e) {
      throw std::system_error(e.code(), "port " + std::to_string(port) + " cannot be bound");
    }
  }
  const auto now = Clock::now();
  for (const PortRest& rest : resting) {
    if (rest.port < range->first || rest.port > range->last || rest.left <= Clock::duration::zero()) continue;
    // Never longer than a rest of this run's: a clock that jumped says nothing of the answers.
    sockets[rest.port - range->first]->restsUntil = now + std::min<Clock::duration>(rest.left, rangeRest);
  }
  // Those that rest go last, so that a run takes first the ports nothing can still come to.
  std::stable_partition(idle.begin(), idle.end(), [&](const Socket* socket) { return socket->restsUntil <= now; });
}

std::vector<PortRest> ReplySockets::Rests() const {
  std::vector<PortRest> rests;
  if (!range) return rests;
  const auto now = Clock::now();
  for (const auto& socket : sockets) {
    const Clock::time_point until = socket->serving != 0 ? now + rangeRest : socket->restsUntil;
    if (until <= now) continue;
    rests.push_back({socket->port, std::chrono::ceil<std::chrono::milliseconds>(until - now)});
  }
  return rests;
}

void ReplySockets::Bind(Socket& socket, std::uint16_t port) {
  socket.port = system.Open(socket.id, port);
  socket.card = 0;  // a new system socket leaves as the routes choose
}

void ReplySockets::SendThrough(Socket& socket, unsigned cardIndex) {
  if (socket.card == cardIndex) return;
  system.SendThrough(socket.id, cardIndex);
  socket.card = cardIndex;
}

ReplySockets::Socket& ReplySockets::Add(std::uint16_t port) {
  auto socket = std::make_unique<Socket>(sockets.size());
  Bind(*socket, port);
  socket->index = static_cast<std::uint32_t>(sockets.size());
  sockets.push_back(std::move(socket));
  return *sockets.back();
}

bool ReplySockets::Reopen(Socket& socket, std::error_code& failure) {
  const auto now = Clock::now();
  if (givenUpUntil.empty()) givenUpUntil.resize(65536);
  if (system.IsOpen(socket.id)) {  // else it gave up its port when it last gave way
    auto& until = givenUpUntil[socket.port];
    until = std::max({until, socket.restsUntil, socket.lastEnded + reuseAfter});
    system.Close(socket.id);
    ++socket.generation;  // what it served is no longer what this one serves
  }
  socket.restsUntil = {};
  // With no port to be had, it waits till the first it was refused is out of its rest; every port
  // given up is, a rest from now.
  Clock::time_point refusedRestsUntil = now + reuseAfter;
  for (int tried = 0; tried < kPortsTried; ++tried) {
    try {
      Bind(socket, 0);
    } catch (const std::system_error& e) {
      failure = e.code();
      if (NoPortLeft(failure)) socket.restsUntil = refusedRestsUntil;
      return false;
    }
    if (givenUpUntil[socket.port] <= now) return true;
    refusedRestsUntil = std::min(refusedRestsUntil, givenUpUntil[socket.port]);
    system.Close(socket.id);  // a late answer may still come to that port
  }
  // Every port the system gave was one given up: it has no other left.
  failure = std::make_error_code(std::errc::address_in_use);
  socket.restsUntil = refusedRestsUntil;
  return false;
}

std::optional<ReplySockets::Use> ReplySockets::Served(const Socket& socket, std::uint32_t device) const {
  return uses.Find(device, socket.index, socket.generation);
}

bool ReplySockets::MayServe(const Socket& socket, std::uint32_t device, Clock::time_point now) const {
  if (now < socket.restsUntil || !system.IsOpen(socket.id)) return false;
  if (range) return true;  // its rest after every try covers every device
  const std::optional<Use> earlier = Served(socket, device);
  return !earlier || now - earlier->endedAt >= reuseAfter;
}

bool ReplySockets::AnyRested() const {
  const auto now = Clock::now();
  return std::any_of(idle.begin(), idle.end(),
                     [&](const Socket* socket) { return now >= socket->restsUntil && system.IsOpen(socket->id); });
}

bool ReplySockets::IdleLongestGivesWay(Clock::time_point now) const {
  return !idle.empty() && (system.IsOpen(idle.front()->id) || now >= idle.front()->restsUntil);
}

ReplySockets::Socket* ReplySockets::Take(std::uint32_t device, RequestId id, std::error_code& failure) {
  const auto now = Clock::now();
  Socket* taken = nullptr;
  for (auto it = idle.begin(); it != idle.end(); ++it) {
    if (!MayServe(**it, device, now)) continue;
    taken = *it;
    idle.erase(it);
    break;
  }
  if (!taken && !range && sockets.size() < maxSockets) {
    try {
      taken = &Add(0);
      portsRanOut = false;
    } catch (const std::system_error& e) {
      if (NoPortLeft(e.code())) {
        // None to give way either: the port it gave up would be the one the system has left.
        portsRanOut = true;
        return nullptr;
      }
      failure = e.code();  // too many open files, say: one idle socket gives way below
    }
  }
  if (!taken && !range && IdleLongestGivesWay(now)) {
    // At the bound, or out of files: the socket idle longest gives way rather than the request
    // waiting for one whose rest ends.
    Socket* oldest = idle.front();
    idle.pop_front();
    if (Reopen(*oldest, failure)) {
      taken = oldest;
      failure = {};
      portsRanOut = false;
    } else if (NoPortLeft(failure)) {
      // It waits, closed, at the head, so that no other gives up its port for nothing meanwhile.
      portsRanOut = true;
      failure = {};
      idle.push_front(oldest);
    } else {
      idle.push_back(oldest);  // closed: it is opened again when next it gives way
    }
  }
  if (taken) taken->serving = id;
  return taken;
}

void ReplySockets::Give(Socket& socket, std::uint32_t device, RequestKind kind, Ending ending) {
  socket.serving = 0;
  idle.push_back(&socket);
  const auto now = Clock::now();
  socket.lastEnded = now;
  if (range) {
    socket.restsUntil = now + rangeRest;
  } else if (ending == Ending::kUnanswered) {
    socket.restsUntil = now + reuseAfter;
  }
  // What devices used is kept for a minute: the record grows with the requests that end within one.
  uses.ForgetBefore(now - reuseAfter);
  uses.Add(device, socket.index, socket.generation, kind, now);
}

std::optional<ReplySockets::Clock::time_point> ReplySockets::NextFor(std::uint32_t device) const {
  const auto now = Clock::now();
  if (!range) {
    // Without a range, a new socket is opened, or an idle one gives way, whenever one is needed;
    // unless the system has no port left to give.
    const bool atBound = sockets.size() >= maxSockets;
    if (atBound ? IdleLongestGivesWay(now) : !portsRanOut && !idle.empty()) return now;
  }
  std::optional<Clock::time_point> next;
  for (const Socket* socket : idle) {
    if (next && socket->restsUntil >= *next) continue;  // most rest, in the order they went idle
    if (!system.IsOpen(socket->id)) {
      // One that waits for a port is tried again once its wait ends, when it is the one to give way.
      if (socket == idle.front() && sockets.size() >= maxSockets) next = socket->restsUntil;
      continue;
    }
    if (MayServe(*socket, device, now)) return now;
    // It rests, or served the device and may not serve it again yet: whichever ends later.
    auto at = socket->restsUntil;
    if (const std::optional<Use> earlier = Served(*socket, device); earlier && !range) at = std::max(at, earlier->endedAt + reuseAfter);
    if (!next || at < *next) next = at;
  }
  return next;
}

}  // namespace obrindel
