#include "engine/CardBroadcasts.h"

#include "net/DeviceAddress.h"
#include "net/LocalInterfaces.h"

namespace obrindel {
namespace {

// How long the cards' broadcast addresses, read once, are taken as still true.
constexpr std::chrono::seconds kCardsFresh{1};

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
      broadcasts = std::move(read);
      networks = std::move(readNetworks);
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

}  // namespace obrindel
