#pragma once

// The device engine: everything the window and the command-line tool do on the network, without
// any toolkit. It runs on an Asio event loop that its owner runs (obrindelctl's own, or a thread
// of the window's: engine/EngineThread.h): the discovery listener, every request with its tries
// and time-outs, and the sockets answers come to. Host names resolve on threads of their own.
// Search(), Send() and Cancel() may be called from any thread; the handlers are called on the
// loop's.
//
// An answer is taken only by the request that asked for it, however late it comes: each request
// waiting for an answer has a socket of its own (engine/ReplySockets.h), from which it is sent and
// whose port it names, and a port that served a request to a device serves no other request to
// that device for a minute, nor, when the request went unanswered, any request at all. There,
// only an answer from the address the request went to, of the request's kind, is taken, and only
// once. An answer from that device that cannot be read ends the request with what was wrong, or,
// where the request says so, is reported while the request waits on. Whatever else arrives is
// dropped and reported, naming its sender.

#include "engine/DeviceRequest.h"
#include "engine/RequestOutcome.h"
#include "net/AddressSpan.h"
#include "net/NativeSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace asio {
class io_context;
}

namespace obrindel {

class DatagramBatch;
class Reporter;

// A device that answered a search, with the card and local address its answer came in on.
struct FoundDevice {
  std::string address;  // as announced: a dotted quad of one host, or a host name
  std::string source;   // the address the answer came from, which may differ
  std::string card;     // this host's card, for instance "eth0"
  std::string localAddress;
  // What names the device, as `address` and `source` do: "ADDRESS%CARD" for an address that the
  // networks of two or more of this host's cards hold, where each cell may have a device at it and
  // only the card tells them apart; the address alone anywhere else.
  std::string name = {};
  std::string sourceName = {};
};

struct EngineHandlers {
  // Answers to a search, checked, a batch at a time.
  std::function<void(std::span<const FoundDevice>)> found;
  // The end of a request, once for each request that is not cancelled.
  std::function<void(RequestOutcome)> finished;
  // A configuration's answer from the device asked, as compact JSON, whether it can be read or not.
  std::function<void(const std::string&)> configurationAnswer;
};

// How far a sweep (DeviceEngine::Sweep) has come.
struct SweepState {
  std::uint64_t done = 0;  // addresses it is through with: sent to, or given up
  // Those of them that no datagram could go to, in order, as spans; at most as many as the sweep's.
  std::vector<AddressSpan> unsent;
  bool finished = false;  // the last is done, or sending has stopped
};
using SweepProgress = std::function<void(const SweepState& state)>;

// The end of a broadcast search (DeviceEngine::Search): the addresses of this host's cards whose
// broadcast could not go, so that their networks went unsearched.
using SearchSent = std::function<void(const std::vector<std::string>& unsearched)>;

// A port of a fixed range of reply ports, and how much longer it rests.
struct PortRest {
  std::uint16_t port = 0;
  std::chrono::milliseconds left{0};
};

// Ports `first` to `last`, both included.
struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  std::size_t Size() const { return std::size_t(last) - first + 1; }
};

struct EngineOptions {
  // Searched from first, before every card's address: the addresses of this host's own name.
  std::vector<std::string> hostAddresses;
  // Where answers to requests come: the ports of this range, or none for ports that the system
  // chooses. With a range, at most as many requests wait for answers at once as it has ports, and
  // a request that finds none it may use waits for one.
  std::optional<PortRange> replyPorts;
  // With a range: how long each of its ports rests after every try it served, answered or not,
  // before it serves another. Shorter, a device's answer that comes later than this, or a copy it
  // sends again that late, may be taken for another request's.
  std::chrono::milliseconds replyPortRest{std::chrono::seconds(60)};
  // With a range: the ports of it that still rest from an earlier run on it, which may have left
  // answers on their way there (DeviceEngine::ReplyPortRests() says so at a run's end).
  std::vector<PortRest> replyPortsResting;
  // Without a range: at most this many reply sockets open at once (each try waiting for an answer
  // has one, and one whose try went unanswered rests a minute). Start() lowers it to what the
  // limit of open files leaves beside everything else the program and the engine open; at the
  // bound, the socket idle longest gives way to a new one.
  std::size_t maxReplySockets = 16384;
  // Without a range: how long a reply socket serves no request after one that went unanswered,
  // and none to a device after one it served, so that a late answer finds no later request at
  // its port. The programs keep the built-in minute; tests shorten it.
  std::chrono::milliseconds replyReuseAfter{std::chrono::seconds(60)};
  // How the discovery listener takes datagrams from its socket; empty for the system's way. Tests
  // put a failing receive here.
  std::function<std::error_code(NativeSocket socket, DatagramBatch& batch)> receive;
  // Asked before each search datagram goes, with its source and destination address: an error
  // stands for the system's refusal, and the datagram does not go. Tests put refusals here.
  std::function<std::error_code(std::uint32_t source, std::uint32_t destination)> refuseSend;
};

class DeviceEngine {
 public:
  // Runs on `io`, which must outlive the engine. Reports go to `reports`, which must too.
  DeviceEngine(asio::io_context& io, Reporter& reports, EngineHandlers handlers, EngineOptions options = {});
  DeviceEngine(const DeviceEngine&) = delete;
  DeviceEngine& operator=(const DeviceEngine&) = delete;
  ~DeviceEngine();

  // Binds the discovery listener and the ports of a reply range before the loop runs; what cannot
  // be bound is reported, and what needs it does without. Once, from the thread that owns the
  // engine.
  void Start();

  // The discovery listener's port, once Start() has bound it.
  std::optional<std::uint16_t> DiscoveryPort() const { return discoveryPort; }
  // Whether answers to requests can be received: false when a range's port could not be bound.
  bool ReplyPortsReady() const { return replyPortsReady; }

  // Broadcasts the discovery request from every local address: this host's name's addresses first,
  // then each card's that can broadcast, as the cards are now. Answers come through `found`. A
  // broadcast the system refuses for now goes a moment later, for a few seconds; one that cannot
  // go is reported. `sent` is called on the loop's thread once every broadcast has gone or been
  // given up (an address of the host's name that is on no card that broadcasts is only reported).
  void Search(SearchSent sent = {});

  // Sends the discovery request to port 7000 of every address of `spans`, in order, at most
  // `perSecond` a second and never more than a fiftieth of that at once, so that a large range
  // does not flood the networks on the way. Each goes from the discovery listener's port and from
  // the local address the system's routes choose for it; answers come through `found` as a
  // broadcast's do. `progress` is called on the loop's thread as datagrams go, and once with
  // `finished` after the last, or once sending has stopped. A datagram the system refuses for now
  // waits, and the sweep behind it, until it goes; after a few seconds of refusals it is given up,
  // and each one after it that is refused too, until one goes. An address that cannot be sent to
  // is reported and listed as unsent, and the sweep goes on.
  void Sweep(std::vector<AddressSpan> spans, double perSecond, SweepProgress progress);

  // Sends `request` and returns its id at once; its outcome comes through `finished`.
  RequestId Send(DeviceRequest request);
  // Forgets the request: no outcome comes for it, and an answer to it is dropped.
  void Cancel(RequestId id);

  // On the loop's thread: nothing more goes out from now on, retries included; requests keep
  // waiting for answers until they are cancelled.
  void StopSending();
  // On the loop's thread: how many datagrams a request that is still waiting has sent, retries
  // included; 0 for any other.
  int TriesOf(RequestId id) const;
  // On the loop's thread, or once it has stopped: how much longer each port of a fixed range
  // rests (one that still serves a request as if its try ended now), for the next run on it.
  std::vector<PortRest> ReplyPortRests() const;
  // On the loop's thread: how many datagrams came to the discovery listener that named no device
  // it could list (each reported as it came), so that a search that lists none can say it heard some.
  std::uint64_t UnlistedAnswers() const;

 private:
  struct Core;
  std::unique_ptr<Core> core;
  std::optional<std::uint16_t> discoveryPort;
  bool replyPortsReady = false;
};

}  // namespace obrindel
