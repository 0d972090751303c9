#pragma once

#include "net/DatagramBatch.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

namespace obrindel {

// UDP sockets, each on a port of every local IPv4 address, that send datagrams and hand over each
// one that comes to them on the io_context's thread: the reply sockets of requests, thousands at
// once, each answered once or twice. The one place that knows how the system watches so many.
//
// Linux watches them all in one set of its own (epoll, level-triggered), which the io_context
// watches in turn: a wake costs a call or two for every socket that has datagrams, and each
// datagram one receive, none that finds nothing. Windows gives each socket a receive of its own.
class DatagramSockets {
 public:
  // The caller's number for a socket, from 0 up: a socket opened again under a number it had
  // before is another socket, which hands over nothing of the one before.
  using Id = std::size_t;
  // A datagram that came to socket `id`; its payload is valid during the call only.
  using OnDatagram = std::function<void(Id id, const Datagram& datagram)>;
  // A receive at socket `id` failed; it is tried again a moment later.
  using OnFailure = std::function<void(Id id, const std::error_code& error)>;

  DatagramSockets(asio::io_context& io, OnDatagram onDatagram, OnFailure onFailure);
  DatagramSockets(const DatagramSockets&) = delete;
  DatagramSockets& operator=(const DatagramSockets&) = delete;
  ~DatagramSockets();

  // Opens socket `id`, which is closed, at `port` (0: one the system chooses) and hands over what
  // comes to it from now on, each datagram with the card it came in by; returns its port. Throws
  // std::system_error.
  std::uint16_t Open(Id id, std::uint16_t port);
  // Closes socket `id`: nothing more comes from it, not even a datagram already waiting.
  void Close(Id id);
  bool IsOpen(Id id) const;
  // Sends `payload` from socket `id` without waiting; a send the system has no room for now fails
  // as it says (would block, no buffer space).
  std::error_code SendTo(Id id, std::string_view payload, const asio::ip::udp::endpoint& destination);
  // What socket `id` sends to a unicast address leaves by card `cardIndex` from now on, whatever
  // the routes would choose; 0 lets the routes choose again. Throws std::system_error when the
  // system refuses the card (one that is gone).
  void SendThrough(Id id, unsigned cardIndex);

 private:
  struct System;
  std::unique_ptr<System> system;
};

}  // namespace obrindel
