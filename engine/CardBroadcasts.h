#pragma once

#include "engine/Reporter.h"

#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace obrindel {

// The networks on this host's cards. Their broadcast and network addresses each reach every host
// of a network, or name it, and are no one device's: searches and requests alike refuse them. An
// address that the networks of two cards hold may be a device's in each, and is named with its card.
class CardBroadcasts {
 public:
  explicit CardBroadcasts(Reporter& reports) : reports(reports) {}

  // Why `address` is no one device's for the networks of this host's cards, or nothing. The cards
  // are read at most once a second; when they cannot be read, what was read before holds.
  std::optional<std::string> WhyNotOneDevice(const asio::ip::address_v4& address);
  // Whether the networks of two or more of this host's cards hold `address`; the cards are read as
  // for WhyNotOneDevice().
  bool OnSeveralCards(const asio::ip::address_v4& address);
  // The cards are read again at the next question: they come and go between searches.
  void ReadAgain() { readAt = {}; }
  // Reports, once for each card, that the system may drop answers through a card whose network
  // another card's overlaps, where its reverse-path filter is strict: those of every such card (for
  // a search), or of `card` if it is one (for a request through it). The cards are read as for
  // WhyNotOneDevice().
  void ReportFilteredAnswers();
  void ReportFilteredAnswers(const std::string& card);

 private:
  using Clock = std::chrono::steady_clock;
  struct Broadcast {
    std::string card;
    bool network = false;  // the network's own address, not its broadcast address
  };

  struct Network {
    std::uint32_t first = 0;  // the network's own address
    std::uint32_t mask = 0;
    std::string card;
  };

  void ReadIfStale();
  void ReportFilteredOnce(const std::string& card, const std::string& overlapping);

  Reporter& reports;
  std::unordered_map<std::uint32_t, Broadcast> broadcasts;  // by address, with whose card
  std::vector<Network> networks;  // of every card's every address
  // Cards whose reverse-path filter is strict, each with a card whose network overlaps its own.
  std::unordered_map<std::string, std::string> filtered;
  std::unordered_set<std::string> filterReported;  // cards said once already; no more than the host has
  Clock::time_point readAt{};
};

}  // namespace obrindel
