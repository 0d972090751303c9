/*
 * Looks a host name up synchronously, limited to IPv4, which is what lets to_v4() succeed on the
 * first result.
 */
#include "net/DeviceResolver.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

namespace obrindel {

asio::ip::address_v4 ResolveHostName(const std::string& name) {
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  const auto results = resolver.resolve(asio::ip::udp::v4(), name, "", asio::ip::resolver_base::flags());
  return results.begin()->endpoint().address().to_v4();
}

}  // namespace obrindel
