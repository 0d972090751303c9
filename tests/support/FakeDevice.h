#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace obrindel::testing {

// A device played by the test itself at UDP 7101 of `address`, so that a test can see each
// request's bytes and answer with anything at all, from any local address.
class FakeDevice {
 public:
  explicit FakeDevice(const std::string& address = "127.0.0.1");

  std::string Address() const { return address.to_string(); }

  struct Request {
    std::string payload;
    asio::ip::udp::endpoint sender;
    // The port the request names for its answer ("port"), or 0 when it names none.
    std::uint16_t ReplyPort() const;
  };
  // The next request, or nothing when none comes within `timeout`.
  std::optional<Request> Receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  // Answers `request` as a device does: `payload` to the port the request names, at its sender's
  // address, from `source` (default: the device's address).
  void Answer(const Request& request, std::string_view payload, const std::string& source = {});
  // Sends `payload` to `replyPort` of `request`'s sender instead, from `source`.
  void Answer(const Request& request, std::uint16_t replyPort, std::string_view payload,
              const std::string& source = {});

 private:
  asio::io_context io;
  asio::ip::udp::socket socket;
  asio::ip::address_v4 address;
};

}  // namespace obrindel::testing
