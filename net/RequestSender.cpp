#include "RequestSender.h"

#include "Constants.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <stdexcept>

namespace obrindel {

asio::ip::address_v4 SendDeviceRequest(const std::string& device, std::string_view message) {
  if (device.empty()) throw std::invalid_argument("no device address given");
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  const auto results = resolver.resolve(asio::ip::udp::v4(), device, std::to_string(kDeviceServicePort),
                                        asio::ip::resolver_base::numeric_service);
  const asio::ip::udp::endpoint destination = *results.begin();
  asio::ip::udp::socket socket(io, asio::ip::udp::v4());
  socket.send_to(asio::buffer(message.data(), message.size()), destination);
  return destination.address().to_v4();
}

}  // namespace obrindel
