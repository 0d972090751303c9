#pragma once

#include "engine/DeviceEngine.h"
#include "engine/RecentUses.h"
#include "net/Constants.h"
#include "net/DatagramSockets.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace obrindel {

// The sockets that answers to requests come to. A try of a request has one of its own, from which
// it is sent and whose port it names: the protocol carries no request number, so the port is the
// one thing that tells an answer's request and try. A socket that served a request to a device
// serves no other request to that device for `reuseAfter` (a minute), so that however late an answer
// comes, it reaches a port where no later request to its device waits. A socket whose request ended
// unanswered serves no request at all for `reuseAfter`: its answer may yet come, and from another
// address than the one asked (a device that answers from another of its addresses, or from another
// device's), where it would be taken for a later request to that address. Sockets stay open between
// requests: a late answer is then seen, and reported, rather than left to the system, and the port
// is not handed to anyone else meanwhile.
//
// A fixed range of ports (a firewall's) rests every port after every request, answered or not,
// for `rangeRest`: a device that sends an answer twice, or late, would otherwise have the copy taken
// by the next request on that port. A range must hold as many ports as tries go out in a rest, or
// requests wait for one.
//
// Open files are bounded: at most `maxSockets` sockets are open at once. When none may serve a
// request and no more may be opened, the socket idle longest gives way to a new one, so that
// resting sockets never hold the files that discovery and the cards need, nor make a request wait;
// a port that gave way is not taken again by a new socket until its rest is over.
//
// The system's ports are bounded too (its ephemeral range), and a run where many devices are silent
// rests them all. When the system has no port left to give, the pool is at its bound for now:
// requests wait for a socket whose rest ends, as in a range, and a later request that needs a new
// socket tries the system again. A socket that gave way and found no port stays closed, the one
// idle longest, until a port it was refused has rested; no other gives way meanwhile.
class ReplySockets {
 public:
  using Clock = std::chrono::steady_clock;

  struct Socket {
    explicit Socket(DatagramSockets::Id id) : id(id) {}
    const DatagramSockets::Id id;  // its system socket's, in `system`
    std::uint16_t port = 0;
    std::uint32_t index = 0;  // its place among the sockets, which only grow
    unsigned generation = 0;  // counts the system sockets this one has had, so that a stale receive is known
    RequestId serving = 0;  // the request it serves; 0 while idle
    Clock::time_point restsUntil{};  // it serves none till then
    Clock::time_point lastEnded{};   // when its last request ended
    asio::ip::udp::endpoint sender;  // of the datagram being handed over
    unsigned arrivalCard = 0;  // the card the datagram being handed over came in by
    unsigned card = 0;  // the card its requests leave by (the system's index), or 0 for the routes' choice
  };
  // A datagram that came to `socket`; the payload is empty when the datagram was too long.
  using OnDatagram = std::function<void(Socket& socket, std::string_view payload, bool oversized)>;
  using OnFailure = std::function<void(const Socket& socket, const std::error_code& error)>;

  // `range`: the ports to use, each resting `rangeRest` after every request, or none for ports the
  // system chooses, as many as requests need up to `maxSockets`, each resting `reuseAfter` as above.
  ReplySockets(asio::io_context& io, std::optional<PortRange> range, Clock::duration rangeRest, std::size_t maxSockets,
               Clock::duration reuseAfter, OnDatagram onDatagram, OnFailure onFailure);
  ReplySockets(const ReplySockets&) = delete;
  ReplySockets& operator=(const ReplySockets&) = delete;
  ~ReplySockets();

  // Binds every port of the range, if there is one, each of `resting` resting as long as it says;
  // throws std::system_error naming the first port that cannot be bound.
  void Open(const std::vector<PortRest>& resting = {});
  // How much longer each port of the range rests; one that serves a request now, the whole rest.
  std::vector<PortRest> Rests() const;
  // At most this many sockets open at once from now on (at least one).
  void LimitSockets(std::size_t most) { maxSockets = std::max<std::size_t>(most, 1); }

  // A socket for request `id` to `device`: of those that may serve it, the one idle longest, or a
  // new one, for which the one idle longest gives way when no more may be opened. Nothing when none
  // may serve it now; then `failure` says why a new one could not be opened, if one was tried and
  // waiting would not bring one. The system having no port left to give is no failure: the request
  // waits, and PortsRanOut() says so.
  Socket* Take(std::uint32_t device, RequestId id, std::error_code& failure);
  // How a request that a socket served ended.
  enum class Ending {
    kUnanswered,  // timed out, cancelled, or ended with no answer that it could take at this socket
    kAnswered,    // by the device asked, at this socket
  };
  // What `socket` sends from now on leaves by card `cardIndex`, or 0 as the routes choose. Throws
  // std::system_error when the system refuses the card.
  void SendThrough(Socket& socket, unsigned cardIndex);
  // Sends `payload` from `socket`, without waiting.
  std::error_code SendFrom(Socket& socket, std::string_view payload, const asio::ip::udp::endpoint& destination) {
    return system.SendTo(socket.id, payload, destination);
  }
  // `socket` served its request to `device` and is idle again.
  void Give(Socket& socket, std::uint32_t device, RequestKind kind, Ending ending);

  // When an idle socket may next serve `device`: now when one may; nothing when no idle socket
  // ever will, and only one that is busy now can.
  std::optional<Clock::time_point> NextFor(std::uint32_t device) const;
  // Whether an idle socket is out of its rest, and so may serve a device it has not served lately.
  bool AnyRested() const;
  // Whether the system had no port left to give when a socket was last opened.
  bool PortsRanOut() const { return portsRanOut; }
  Clock::duration ReuseAfter() const { return reuseAfter; }

  // A request to `device` that `socket` served within `reuseAfter`: what it was and when it ended.
  using Use = RecentUses::Use;
  std::optional<Use> Served(const Socket& socket, std::uint32_t device) const;
  std::size_t Busy() const { return sockets.size() - idle.size(); }
  bool Ranged() const { return range.has_value(); }
  Clock::duration RangeRest() const { return rangeRest; }

 private:
  bool MayServe(const Socket& socket, std::uint32_t device, Clock::time_point now) const;
  Socket& Add(std::uint16_t port);
  // A new system socket for `socket`, which gives up its port; false when none can be opened. Where
  // the system has no port to give, the socket rests until one it was refused has rested.
  bool Reopen(Socket& socket, std::error_code& failure);
  // Whether the socket idle longest would give way to a new one now: not while it waits, closed,
  // for a port.
  bool IdleLongestGivesWay(Clock::time_point now) const;
  void Bind(Socket& socket, std::uint16_t port);

  const std::optional<PortRange> range;
  const Clock::duration rangeRest;
  std::size_t maxSockets;
  const Clock::duration reuseAfter;
  bool portsRanOut = false;
  const OnDatagram onDatagram;
  const OnFailure onFailure;

  std::vector<std::unique_ptr<Socket>> sockets;  // by id
  DatagramSockets system;  // after the sockets, whose datagrams it hands over: it closes first
  std::deque<Socket*> idle;  // the one idle longest first
  RecentUses uses;  // within `reuseAfter`
  // Ports given up by sockets that gave way, by port: until when a late answer may still come there.
  std::vector<Clock::time_point> givenUpUntil;
};

}  // namespace obrindel
