#pragma once

// The discovery half of the engine: the listener that takes every answer to a search, the
// broadcast from every local address, and sweeps of given addresses at a pace. For the engine's
// own files (engine/DeviceEngine.cpp): it includes Asio.

#include "engine/CardBroadcasts.h"
#include "engine/DeviceEngine.h"
#include "engine/Reporter.h"
#include "net/DatagramReceiver.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace obrindel {

class Discovery {
 public:
  using OnFound = std::function<void(std::span<const FoundDevice>)>;

  // `cardBroadcasts` and `options` must outlive it.
  Discovery(asio::io_context& io, Reporter& reports, CardBroadcasts& cardBroadcasts, const EngineOptions& options,
            OnFound onFound);
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;
  ~Discovery();

  // Binds the listener and starts taking answers; throws what keeps it from binding.
  void Open();
  std::optional<std::uint16_t> Port() const;

  // On the loop's thread: as DeviceEngine::Search() and Sweep() say.
  void Search(SearchSent sent);
  void StartSweep(std::vector<AddressSpan> spans, double perSecond, SweepProgress progress);
  // Nothing more goes out from now on.
  void StopSending() { sendingStopped = true; }
  // How many datagrams came to the listener that named no device it could list.
  std::uint64_t Unlisted() const { return unlisted; }

 private:
  using Clock = std::chrono::steady_clock;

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
    // The span `routes` was opened for: a socket keeps the source address of its first connect,
    // so each span, which may be of another network or card, gets one afresh.
    std::optional<std::size_t> routesSpan;
    SweepProgress progress;
  };

  void BroadcastStep(std::list<std::unique_ptr<BroadcastSearch>>::iterator at);
  std::vector<std::string> SearchAddresses(std::unordered_set<std::string>& cardAddresses);
  std::optional<std::system_error> SendSearchDatagram(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                                                      const std::string& request, unsigned cardIndex = 0);
  void TakeDiscoveryAnswers(std::span<const Datagram> batch);
  std::optional<std::string> CheckedAnnouncement(const Datagram& datagram);
  std::error_code OpenRoutes(Sweep& sweep, unsigned cardIndex);
  void SweepStep(std::list<std::unique_ptr<Sweep>>::iterator at);
  bool SendSweepDatagram(Sweep& sweep, const asio::ip::address_v4& address, unsigned cardIndex, const std::string& request);
  std::string NameOnCard(const std::string& address, const std::string& card);
  const std::string& Card(unsigned index);

  asio::io_context& io;
  Reporter& reports;
  CardBroadcasts& cardBroadcasts;
  const EngineOptions& options;
  const OnFound onFound;
  std::optional<DatagramReceiver> listener;
  bool sendingStopped = false;
  std::uint64_t unlisted = 0;
  std::unordered_map<unsigned, std::string> cards;  // card names by the system's index
  std::vector<FoundDevice> found;  // a batch's devices, kept for its room
  std::list<std::unique_ptr<Sweep>> sweeps;  // under way
  std::list<std::unique_ptr<BroadcastSearch>> searches;  // under way
};

}  // namespace obrindel
