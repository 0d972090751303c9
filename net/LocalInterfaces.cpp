/*
 * Reads the host's interfaces through getifaddrs and if_indextoname, copying the answers into
 * values that outlive the system's own list.
 */
#include "net/LocalInterfaces.h"

#include <cerrno>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <system_error>

namespace obrindel {

std::vector<LocalAddress> ReadLocalAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  // Frees the system's list on return, and also when filling the vector throws.
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

  std::vector<LocalAddress> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface can come without an address, so the null test must precede reading the family.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const unsigned flags = entry->ifa_flags;
    // The system stores the address in network byte order, while address_v4 takes a host-order
    // number.
    addresses.push_back({entry->ifa_name, asio::ip::address_v4(ntohl(address->sin_addr.s_addr)), (flags & IFF_UP) != 0,
                         (flags & IFF_BROADCAST) != 0, (flags & IFF_LOOPBACK) != 0});
  }
  return addresses;
}

std::string CardName(unsigned index) {
  char name[IF_NAMESIZE] = {};
  return if_indextoname(index, name) != nullptr ? std::string(name) : std::string();
}

}  // namespace obrindel
