#include "net/LocalInterfaces.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace obrindel {
namespace {

// The broadcast address the card's network was given; where it was given none (an address added
// without "brd"), the system reports the card's own address in its place, and the network's is
// worked out from its prefix.
std::optional<asio::ip::address_v4> BroadcastAddress(const LocalAddress& local, const sockaddr* given) {
  if (given != nullptr && given->sa_family == AF_INET) {
    const asio::ip::address_v4 broadcast(ntohl(reinterpret_cast<const sockaddr_in*>(given)->sin_addr.s_addr));
    if (broadcast != local.address && !broadcast.is_unspecified()) return broadcast;
  }
  return NetworkBroadcastAddress(local.address, local.prefixLength);
}

}  // namespace

std::vector<LocalAddress> ReadLocalAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  // Frees the list on every way out, also when adding to the vector throws.
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

  std::vector<LocalAddress> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries for other address families are passed over, as are cards without an address, whose
    // ifa_addr is null.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const unsigned flags = entry->ifa_flags;
    LocalAddress local;
    local.card = entry->ifa_name;
    local.address = asio::ip::address_v4(ntohl(address->sin_addr.s_addr));
    local.up = (flags & IFF_UP) != 0;
    local.broadcast = (flags & IFF_BROADCAST) != 0;
    local.loopback = (flags & IFF_LOOPBACK) != 0;
    if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
      const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
      local.prefixLength = static_cast<unsigned>(std::popcount(mask));
    }
    if (local.broadcast) local.broadcastAddress = BroadcastAddress(local, entry->ifa_broadaddr);
    addresses.push_back(std::move(local));
  }
  return addresses;
}

std::string CardName(unsigned index) {
  char name[IF_NAMESIZE] = {};
  // An index that no card has gives an empty name.
  return if_indextoname(index, name) != nullptr ? std::string(name) : std::string();
}

std::optional<unsigned> CardIndex(const std::string& card) {
  if (card.size() >= IF_NAMESIZE) return std::nullopt;
  const unsigned index = if_nametoindex(card.c_str());
  if (index == 0) return std::nullopt;
  return index;
}

bool IsLoopbackCard(const std::string& card) {
  if (card.size() >= IF_NAMESIZE) return false;
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;  // the card's index, read next, says whether it is there at all
  ifreq request{};
  card.copy(request.ifr_name, card.size());
  const bool loopback = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
  ::close(probe);
  return loopback;
}

}  // namespace obrindel
