#pragma once

// The device engine as the commands use it: its handlers pass what a search hears to the main
// thread, and each request's end to the scheduler of the moment. It stops before what its
// handlers reach goes.

#include "engine/DeviceEngine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cstddef>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace obrindel {
class Reporter;
}

namespace obrindel::ctl {

class Console;
class Scheduler;

// What a search hears, from the engine's thread to the main thread: each device once per card.
class FoundInbox {
 public:
  explicit FoundInbox(Console& console) : console(console) {}
  void Add(std::span<const FoundDevice> found);
  // The devices heard since the last call.
  std::vector<FoundDevice> Take();

 private:
  static constexpr std::size_t kMaxFound = 1000000;
  Console& console;
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> seen;  // address and card
  std::vector<FoundDevice> devices;
  std::size_t taken = 0;
};

class EngineLink {
 public:
  // Answers come to this many ports, a device's requests taking turns among them: a late answer
  // to one request goes to the port that request named, so it is never taken for the next
  // request to the same device, even when that one is of the same kind.
  static constexpr std::size_t kReplyPorts = 8;

  // `hostAddresses`: searched from first; `replyPort`: 0 for ports the system picks, else the
  // first of kReplyPorts ports in a row.
  EngineLink(Reporter& reports, Console& console, std::vector<std::string> hostAddresses, std::uint16_t replyPort);
  ~EngineLink();

  DeviceEngine& Engine() { return engine; }
  FoundInbox& Found() { return inbox; }
  // Where requests' ends go from now on; nullptr: nowhere.
  void SendOutcomesTo(Scheduler* target) { scheduler = target; }

 private:
  EngineHandlers Handlers();
  static EngineOptions Options(const Console& console, std::vector<std::string> hostAddresses, std::uint16_t replyPort);

  FoundInbox inbox;
  std::atomic<Scheduler*> scheduler{nullptr};
  DeviceEngine engine;
};

// Searches for `wait`, handing each device newly heard on a card to `take` on the main thread,
// until `take` returns false or a stop signal comes.
void Search(EngineLink& link, Console& console, std::chrono::milliseconds wait,
            const std::function<bool(const std::vector<FoundDevice>&)>& take);

// The addresses of this host's own name, searched from first; none when the name does not resolve.
std::vector<std::string> HostAddressesIfAny();

}  // namespace obrindel::ctl
