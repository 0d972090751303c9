/*
 * Plays a device on a plain UDP socket, without an event loop: requests are awaited with poll and
 * read directly from the socket's handle. A received Request keeps its bytes and its sender, and
 * an answer combines the sender's address with the port named in the payload, not the port it was
 * sent from.
 */
#include "tests/support/FakeDevice.h"

#include "net/Constants.h"
#include "net/MessageReader.h"
#include "net/PacketInfo.h"

#include <array>
#include <poll.h>

namespace obrindel::testing {

FakeDevice::FakeDevice(const std::string& text)
    : socket(io, asio::ip::udp::v4()), address(asio::ip::make_address_v4(text)) {
  socket.bind({address, kDeviceServicePort});
}

std::optional<FakeDevice::Request> FakeDevice::Receive(std::chrono::milliseconds timeout) {
  pollfd waiting{socket.native_handle(), POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  // Larger than any UDP payload over IPv4, so no request is cut short.
  std::array<char, 65536> buffer{};
  const ReceivedPacket packet = ReceiveWithLocalAddress(socket.native_handle(), buffer);
  return Request{std::string(buffer.data(), packet.length), packet.sender};
}

std::uint16_t FakeDevice::Request::ReplyPort() const {
  const auto message = DecodeMessage(payload);
  // A payload that cannot be decoded, lacks "port" or holds a negative number or a string there
  // gives 0.
  if (!message || !message->contains("port") || !(*message)["port"].is_number_unsigned()) return 0;
  return (*message)["port"].get<std::uint16_t>();
}

void FakeDevice::Answer(const Request& request, std::string_view payload, const std::string& source) {
  Answer(request, request.ReplyPort(), payload, source);
}

void FakeDevice::Answer(const Request& request, std::uint16_t replyPort, std::string_view payload,
                        const std::string& source) {
  const auto from = source.empty() ? address : asio::ip::make_address_v4(source);
  SendFromAddress(socket.native_handle(), from, {request.sender.address(), replyPort}, payload);
}

}  // namespace obrindel::testing
