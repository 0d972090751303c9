#include "engine/CardBroadcasts.h"

#include "net/DeviceAddress.h"
#include "net/LocalInterfaces.h"
#include "net/ReversePathFilter.h"

#include <algorithm>

namespace obrindel {
namespace {

// How long the cards' broadcast addresses, read once, are taken as still true.
constexpr std::chrono::seconds kCardsFresh{1};

// Whether two networks share an address: the larger holds the smaller.
bool Overlap(std::uint32_t first, std::uint32_t mask, std::uint32_t otherFirst, std::uint32_t otherMask) {
  const std::uint32_t common = mask & otherMask;
  return (first & common) == (otherFirst & common);
}

}  // namespace

void CardBroadcasts::ReadIfStale() {
  if (Clock::now() - readAt >= kCardsFresh) {
    readAt = Clock::now();
    try {
      std::unordered_map<std::uint32_t, Broadcast> read;
      std::vector<Network> readNetworks;
      for (const LocalAddress& local : ReadLocalAddresses()) {
        if (!local.loopback && local.prefixLength > 0 && local.prefixLength < 32) {
          const std::uint32_t mask = ~(0xffffffffu >> local.prefixLength);
          readNetworks.push_back({local.address.to_uint() & mask, mask, local.card});
        }
        if (!local.broadcast) continue;
        if (local.broadcastAddress) read.emplace(local.broadcastAddress->to_uint(), Broadcast{local.card, false});
        // The system takes the network's last address for a broadcast address too; its first
        // names the network, and is no host's.
        if (const auto last = NetworkBroadcastAddress(local.address, local.prefixLength)) {
          read.emplace(last->to_uint(), Broadcast{local.card, false});
          read.emplace(local.address.to_uint() & ~(0xffffffffu >> local.prefixLength), Broadcast{local.card, true});
        }
      }
      // The routes reach an address of two cards' networks by one of them; a strict filter on the
      // other drops what comes back through it.
      std::unordered_map<std::string, std::string> readFiltered;
      for (const Network& network : readNetworks) {
        for (const Network& other : readNetworks) {
          if (other.card == network.card || readFiltered.contains(network.card)) continue;
          if (!Overlap(network.first, network.mask, other.first, other.mask)) continue;
          if (StrictReversePathFilter(network.card)) readFiltered.emplace(network.card, other.card);
          break;
        }
      }
      broadcasts = std::move(read);
      networks = std::move(readNetworks);
      filtered = std::move(readFiltered);
    } catch (const std::exception& e) {
      // What was read before stays: the cards rarely change, and an empty list would let every
      // address through (a program short of open files fails here, say).
      reports.Report("cards: cannot be read", std::string("this host's cards cannot be read: ") + e.what() +
                                                  (broadcasts.empty() ? "" : "; their addresses as read before are kept"));
    }
  }
}

std::optional<std::string> CardBroadcasts::WhyNotOneDevice(const asio::ip::address_v4& address) {
  ReadIfStale();
  const auto found = broadcasts.find(address.to_uint());
  if (found == broadcasts.end()) return std::nullopt;
  if (found->second.network) {
    return address.to_string() + " is the address of the network on this host's card " + found->second.card + ": no one device has it";
  }
  return address.to_string() + " is the broadcast address of the network on this host's card " + found->second.card +
         ": it reaches every device there, not one";
}

bool CardBroadcasts::OnSeveralCards(const asio::ip::address_v4& address) {
  ReadIfStale();
  const std::string* card = nullptr;
  for (const Network& network : networks) {
    if ((address.to_uint() & network.mask) != network.first) continue;
    if (card && *card != network.card) return true;
    card = &network.card;
  }
  return false;
}

void CardBroadcasts::ReportFilteredAnswers() {
  ReadIfStale();
  for (const auto& [card, overlapping] : filtered) ReportFilteredOnce(card, overlapping);
}

void CardBroadcasts::ReportFilteredAnswers(const std::string& card) {
  ReadIfStale();
  if (const auto found = filtered.find(card); found != filtered.end()) ReportFilteredOnce(card, found->second);
}

void CardBroadcasts::ReportFilteredOnce(const std::string& card, const std::string& overlapping) {
  // Read again as it is said: the cards' list may be older than a filter set loose since.
  if (filterReported.contains(card) || !StrictReversePathFilter(card)) return;
  filterReported.insert(card);
  // sysctl takes a dot in a card's name (a VLAN's, say) as a slash.
  std::string setting = card;
  std::replace(setting.begin(), setting.end(), '.', '/');
  reports.Report("cards: answers filtered by " + card, "answers through card " + card + " may be dropped by this system: its network overlaps that of card " +
                                               overlapping + ", and the reverse-path filter of " + card +
                                               " is strict, so an answer from an address the routes reach by another card is dropped; to let "
                                               "such answers in: sysctl -w net.ipv4.conf." + setting + ".rp_filter=2");
}

}  // namespace obrindel
