#pragma once

#include "engine/Reporter.h"

#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace obrindel {

// The broadcast and network addresses of the networks on this host's cards: each reaches every
// host of its network, or names the network, and is no one device's. Searches and requests alike
// refuse them.
class CardBroadcasts {
 public:
  explicit CardBroadcasts(Reporter& reports) : reports(reports) {}

  // Why `address` is no one device's for the networks of this host's cards, or nothing. The cards
  // are read at most once a second; when they cannot be read, what was read before holds.
  std::optional<std::string> WhyNotOneDevice(const asio::ip::address_v4& address);
  // The cards are read again at the next question: they come and go between searches.
  void ReadAgain() { readAt = {}; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Broadcast {
    std::string card;
    bool network = false;  // the network's own address, not its broadcast address
  };

  Reporter& reports;
  std::unordered_map<std::uint32_t, Broadcast> broadcasts;  // by address, with whose card
  Clock::time_point readAt{};
};

}  // namespace obrindel
