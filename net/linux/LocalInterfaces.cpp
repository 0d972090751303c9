#include "net/LocalInterfaces.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <system_error>

namespace obrindel {

std::vector<LocalAddress> ReadLocalAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

  std::vector<LocalAddress> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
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
    if (local.broadcast && entry->ifa_broadaddr != nullptr && entry->ifa_broadaddr->sa_family == AF_INET) {
      local.broadcastAddress = asio::ip::address_v4(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr));
    }
    addresses.push_back(std::move(local));
  }
  return addresses;
}

std::string CardName(unsigned index) {
  char name[IF_NAMESIZE] = {};
  return if_indextoname(index, name) != nullptr ? std::string(name) : std::string();
}

}  // namespace obrindel
