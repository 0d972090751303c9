/*
 * Looks up a device's IPv4 endpoint and sends it single datagrams. Both calls block, so each makes
 * an io_context of its own and never runs it.
 */
#include "net/RequestSender.h"

#include "net/Constants.h"

#include <asio/io_context.hpp>
#include <stdexcept>

namespace obrindel {

asio::ip::udp::endpoint ResolveDevice(const std::string& device) {
  if (device.empty()) throw std::invalid_argument("no device address given");
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  const auto results = resolver.resolve(asio::ip::udp::v4(), device, std::to_string(kDeviceServicePort),
                                        asio::ip::resolver_base::numeric_service);
  // A failed lookup throws in resolve(), so there is a first result to take.
  return *results.begin();
}

void SendDeviceRequest(const asio::ip::udp::endpoint& destination, std::string_view message) {
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::v4());
  socket.send_to(asio::buffer(message.data(), message.size()), destination);
}

}  // namespace obrindel
