/*
 * Collects IPv4 addresses as text from two sources, a name lookup and the host's own interfaces.
 * Both fill a plain list and then pass it through AppendNewAddresses with an empty start, which
 * drops repeats and keeps the place of the first.
 */
#include "net/HostAddresses.h"

#include "net/LocalInterfaces.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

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
  std::vector<std::string> addresses;
  for (const LocalAddress& local : ReadLocalAddresses()) {
    if (local.up && local.broadcast && !local.loopback) addresses.push_back(local.address.to_string());
  }
  return AppendNewAddresses({}, addresses);
}

std::vector<std::string> AppendNewAddresses(std::vector<std::string> addresses,
                                            const std::vector<std::string>& more) {
  for (const auto& address : more) {
    // The search covers what this loop has already appended, so repeats inside `more` go too: {A}
    // with {B, A, B} gives {A, B}.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace obrindel
