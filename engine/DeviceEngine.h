#pragma once

// The device engine: everything the window and the command-line tool do on the network, without
// any toolkit. One thread of its own runs both sockets (the discovery listener and the reply
// receiver), sends every request, and times the tries; host names resolve on threads of their own.
// Callers talk to it from any thread and hear from it through handlers, called on its thread.
//
// Answers are taken only for the request they answer: a query's answer ("GET") or a
// configuration's ("POST") from the address the request went to, at the port the request named,
// once. At most one request per device waits at a time; a later one to the same device takes its
// place. With more than one reply receiver, a device's requests take turns among them, so that a
// late answer to one request, which goes to the port that request named, is never taken for the
// next. An answer that cannot be read (a port entry without a mode, a verdict without a code) is
// reported and not taken: the request goes on waiting for one that can. Whatever else arrives at
// the reply receivers is dropped and reported.

#include "engine/DeviceRequest.h"
#include "engine/RequestOutcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace obrindel {

class DatagramBatch;
class Reporter;

// A device that answered a search, with the card and local address its answer came in on.
struct FoundDevice {
  std::string address;  // as announced: a dotted quad of one host, or a host name
  std::string card;     // this host's card, for instance "eth0"
  std::string localAddress;
};

struct EngineHandlers {
  // Answers to a search, checked, a batch at a time.
  std::function<void(std::span<const FoundDevice>)> found;
  // The end of a request, once for each request that is not cancelled.
  std::function<void(RequestOutcome)> finished;
  // Every configuration answer that arrives, answering a request or not, as compact JSON.
  std::function<void(const std::string&)> configurationAnswer;
};

struct EngineOptions {
  // Searched from first, before every card's address: the addresses of this host's own name.
  std::vector<std::string> hostAddresses;
  // Where answers to requests come: 0 for ports that the system chooses; else the first of
  // `replyReceivers` ports in a row.
  std::uint16_t replyPort = 0;
  // How many reply receivers: request number n to a device (counting from 0 for each device)
  // names the port of receiver n modulo this many.
  std::size_t replyReceivers = 1;
  // Asked on the engine's thread before each datagram goes out, retries included: once it says
  // true, nothing more is sent, whatever other threads are doing. Empty: always sends.
  std::function<bool()> sendingStopped;
  // How the receivers take datagrams from their sockets; empty for the system's way. Tests put a
  // failing receive here.
  std::function<std::error_code(int fd, DatagramBatch& batch)> receive;
};

class DeviceEngine {
 public:
  // Reports go to `reports`, which must outlive the engine.
  DeviceEngine(Reporter& reports, EngineHandlers handlers, EngineOptions options = {});
  DeviceEngine(const DeviceEngine&) = delete;
  DeviceEngine& operator=(const DeviceEngine&) = delete;
  // Stops, without waiting for a name server.
  ~DeviceEngine();

  // Binds both sockets and starts the engine's thread; a socket that cannot be bound is reported,
  // and what needs it does without. Once, from the thread that owns the engine.
  void Start();
  // Ends the engine's thread; nothing is handled afterwards. Waits for no name server.
  void Stop();

  // The ports of the receivers, once Start() has bound them: the discovery listener's, and the
  // reply receivers' (ReplyPort() is the first of them).
  std::optional<std::uint16_t> DiscoveryPort() const { return discoveryPort; }
  std::optional<std::uint16_t> ReplyPort() const;
  const std::vector<std::uint16_t>& ReplyPorts() const { return replyPorts; }

  // Broadcasts the discovery request from every local address: this host's name's addresses first,
  // then each card's that can broadcast, as the cards are now. Answers come through `found`.
  void Search();

  // Sends `request` and returns its id at once; its outcome comes through `finished`.
  RequestId Send(DeviceRequest request);
  // Forgets the request: no outcome comes for it, and an answer to it is dropped.
  void Cancel(RequestId id);
  // How many datagrams a request that is still waiting has sent, retries included; 0 for any
  // other. Only once Stop() has returned, when no more can be sent.
  int TriesOf(RequestId id) const;

 private:
  struct Core;
  std::unique_ptr<Core> core;
  std::optional<std::uint16_t> discoveryPort;
  std::vector<std::uint16_t> replyPorts;
};

}  // namespace obrindel
