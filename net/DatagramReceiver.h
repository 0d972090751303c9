#pragma once

#include "net/Constants.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace obrindel {

struct Datagram {
  std::string payload;  // empty when oversized
  asio::ip::udp::endpoint sender;
  bool oversized = false;  // longer than kMaxMessageBytes
};

// A UDP socket on any local IPv4 address and a port that the system chooses, with a receive
// loop that runs on one thread and can be stopped from any other. Broadcast is permitted on it,
// so that the discovery listener can send its requests from its own port.
class DatagramReceiver {
 public:
  // Opens and binds the socket; throws std::system_error.
  DatagramReceiver();

  std::uint16_t Port() const { return port; }

  // Passes each datagram to `onDatagram` until Stop() is called; throws std::system_error when a
  // receive fails for good. Passing errors, such as an interrupted call, are retried.
  void Run(std::function<void(Datagram)> onDatagram);

  // Makes Run() return soon; safe from any thread, also before Run() starts.
  void Stop();

  // Sends from this socket's port with `source` as the source address; safe from any thread.
  void SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                std::string_view payload);

 private:
  void ReceiveNext();

  asio::io_context io;
  asio::ip::udp::socket socket;
  std::uint16_t port = 0;
  // One byte more than a message may have, so that a longer datagram shows by filling it.
  std::array<char, kMaxMessageBytes + 1> buffer{};
  asio::ip::udp::endpoint sender;
  std::function<void(Datagram)> onDatagram;
  std::error_code failure;
};

}  // namespace obrindel
