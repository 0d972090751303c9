#pragma once

#include "net/Constants.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace obrindel {

struct Datagram {
  std::string_view payload;  // valid while the batch is handled; empty when oversized
  asio::ip::udp::endpoint sender;
  bool oversized = false;  // longer than kMaxMessageBytes
};

// A UDP socket on any local IPv4 address and a port that the system chooses, with a receive
// loop that runs on one thread and can be stopped from any other. Broadcast is permitted on it,
// so that the discovery listener can send its requests from its own port.
class DatagramReceiver {
 public:
  // Datagrams are taken from the socket in batches, as many as wait (up to this many) in one
  // system call, so that a burst of answers costs few calls and one hand-off.
  static constexpr std::size_t kBatchSize = 64;

  // Opens and binds the socket; throws std::system_error.
  DatagramReceiver();
  ~DatagramReceiver();

  std::uint16_t Port() const { return port; }

  // Passes each batch of datagrams, in their order of arrival, to `onBatch` until Stop() is
  // called; throws std::system_error when a receive fails for good. Passing errors, such as an
  // interrupted call, are retried.
  void Run(std::function<void(std::span<const Datagram>)> onBatch);

  // Makes Run() return soon; safe from any thread, also before Run() starts.
  void Stop();

  // Sends from this socket's port with `source` as the source address; safe from any thread.
  void SendFrom(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                std::string_view payload);

 private:
  struct Batch;

  void ReceiveNext();
  // Takes what waits into `batch`; false when the socket failed for good (`failure` says how).
  bool ReceiveBatch(std::size_t& received);

  asio::io_context io;
  asio::ip::udp::socket socket;
  std::uint16_t port = 0;
  std::unique_ptr<Batch> batch;
  std::function<void(std::span<const Datagram>)> onBatch;
  std::error_code failure;
};

}  // namespace obrindel
