/*
 * Carries events from the engine's handlers to the code that waits for them. Devices heard go into
 * FoundInbox under its mutex and wake the console, and Search() then takes them out in batches on
 * the calling thread. Ends of requests bypass the inbox and go straight to the scheduler set at
 * that moment, or are dropped when there is none.
 */
#include "ctl/EngineLink.h"

#include "ctl/Console.h"
#include "ctl/Scheduler.h"
#include "net/HostAddresses.h"

#include <asio/ip/host_name.hpp>

namespace obrindel::ctl {

void FoundInbox::Add(std::span<const FoundDevice> found) {
  {
    const std::lock_guard lock(mutex);
    for (const FoundDevice& device : found) {
      if (devices.size() >= kMaxFound) break;
      if (seen.insert({device.address, device.card}).second) devices.push_back(device);
    }
  }
  // Woken after the lock is released, so Take() need not wait for it. This happens even if nothing
  // new was added, so a batch may be empty.
  console.Wake();
}

std::vector<FoundDevice> FoundInbox::Take() {
  const std::lock_guard lock(mutex);
  // Devices stay stored and only the mark moves: with 5 stored and 3 taken, this returns the last
  // 2. The limit in Add() therefore counts the whole life of the inbox.
  std::vector<FoundDevice> fresh(devices.begin() + static_cast<std::ptrdiff_t>(taken), devices.end());
  taken = devices.size();
  return fresh;
}

EngineLink::EngineLink(Reporter& reports, Console& console, std::vector<std::string> hostAddresses, std::uint16_t replyPort)
    : inbox(console), engine(reports, Handlers(), Options(console, std::move(hostAddresses), replyPort)) {}

EngineOptions EngineLink::Options(const Console& console, std::vector<std::string> hostAddresses, std::uint16_t replyPort) {
  EngineOptions options;
  options.hostAddresses = std::move(hostAddresses);
  options.replyPort = replyPort;
  options.replyReceivers = kReplyPorts;
  // A stop signal stops the sending on the engine's own thread, the moment it comes, whatever the
  // main thread is doing.
  options.sendingStopped = [&console] { return console.StopSignal() != 0; };
  return options;
}

EngineLink::~EngineLink() { engine.Stop(); }

EngineHandlers EngineLink::Handlers() {
  EngineHandlers handlers;
  handlers.found = [this](std::span<const FoundDevice> found) { inbox.Add(found); };
  handlers.finished = [this](RequestOutcome outcome) {
    // Loaded once, so the test and the call use the same pointer even if another thread changes it
    // between them.
    if (Scheduler* target = scheduler.load()) target->Finished(std::move(outcome));
  };
  return handlers;
}

void Search(EngineLink& link, Console& console, std::chrono::milliseconds wait,
            const std::function<bool(const std::vector<FoundDevice>&)>& take) {
  link.Engine().Search();
  const auto end = std::chrono::steady_clock::now() + wait;
  bool going = true;
  while (going && std::chrono::steady_clock::now() < end && console.StopSignal() == 0) {
    // A wake that came before this call is not lost, as the console's event counter keeps it until
    // read.
    console.Wait(end);
    // Runs after a timeout or a stop signal too, so devices heard up to then are still handed
    // over.
    going = take(link.Found().Take());
  }
}

std::vector<std::string> HostAddressesIfAny() {
  try {
    return ResolveHostAddresses(asio::ip::host_name());
  } catch (const std::exception&) {
    // A failed lookup only means that no addresses are preferred; it does not end the command.
    return {};
  }
}

}  // namespace obrindel::ctl
