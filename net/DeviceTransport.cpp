/*
 * Opens the two receiving sockets, runs a caller-supplied loop on a thread for each, and sends
 * requests. The order is open, start, stop: a started body reaches its receiver through a pointer
 * that the open step fills.
 */
#include "net/DeviceTransport.h"

#include <asio/io_context.hpp>

namespace obrindel {

DeviceTransport::~DeviceTransport() { Stop(); }

std::uint16_t DeviceTransport::OpenListener() {
  listener = std::make_unique<DatagramReceiver>();
  return listener->Port();
}

std::uint16_t DeviceTransport::OpenReplyReceiver() {
  replyReceiver = std::make_unique<DatagramReceiver>();
  return replyReceiver->Port();
}

// Assigning over a thread that is still joinable calls std::terminate, so a second start needs a
// Stop() before it.
void DeviceTransport::StartListener(std::function<void()> body) { listenerThread = std::thread(std::move(body)); }

void DeviceTransport::StartReplyReceiver(std::function<void()> body) { replyThread = std::thread(std::move(body)); }

void DeviceTransport::SendFromListener(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                                       std::string_view request) {
  listener->SendFrom(source, destination, request);
}

void DeviceTransport::SendToDevice(const asio::ip::udp::endpoint& device, std::string_view request) {
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::v4());
  socket.send_to(asio::buffer(request.data(), request.size()), device);
}

void DeviceTransport::Stop() {
  // Both receivers are told to stop before either join, because join() waits for the body to
  // return.
  if (listener) listener->Stop();
  if (replyReceiver) replyReceiver->Stop();
  if (listenerThread.joinable()) listenerThread.join();
  if (replyThread.joinable()) replyThread.join();
}

}  // namespace obrindel
