#include "net/DeviceResolver.h"

#include "net/Constants.h"
#include "net/DeviceAddress.h"

#include <asio/io_context.hpp>
#include <stdexcept>

namespace obrindel {

asio::ip::udp::endpoint ResolveDevice(const std::string& device) {
  if (device.empty()) throw std::invalid_argument("no device address given");
  if (const auto address = ParseDottedQuad(device)) return {*address, kDeviceServicePort};
  if (!IsHostName(device)) {
    throw std::invalid_argument("\"" + device + "\" is neither an IPv4 address in dotted decimal nor a host name");
  }
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  const auto results = resolver.resolve(asio::ip::udp::v4(), device, std::to_string(kDeviceServicePort),
                                        asio::ip::resolver_base::numeric_service);
  return *results.begin();
}

}  // namespace obrindel
