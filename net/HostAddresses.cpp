#include "net/HostAddresses.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <system_error>

namespace obrindel {

std::vector<std::string> ResolveHostAddresses(const std::string& hostName) {
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  // No "configured addresses only" filter: a host whose only IPv4 address is loopback would
  // otherwise resolve to nothing.
  const auto results = resolver.resolve(asio::ip::udp::v4(), hostName, "", asio::ip::resolver_base::flags());
  std::vector<std::string> addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint().address().to_string());
  return AppendNewAddresses({}, addresses);
}

std::vector<std::string> BroadcastInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

  std::vector<std::string> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    addresses.push_back(asio::ip::address_v4(ntohl(address->sin_addr.s_addr)).to_string());
  }
  return AppendNewAddresses({}, addresses);
}

std::vector<std::string> AppendNewAddresses(std::vector<std::string> addresses,
                                            const std::vector<std::string>& more) {
  for (const auto& address : more) {
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace obrindel
