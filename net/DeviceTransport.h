#pragma once

#include "net/DatagramReceiver.h"

#include <asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace obrindel {

// The host's side of the wire: the discovery listener's and the reply receiver's sockets, the
// threads that receive on them, and the two ways a request leaves. Stop(), or the destructor,
// ends both receive loops and joins their threads, so no thread outlives what it uses.
class DeviceTransport {
 public:
  DeviceTransport() = default;
  DeviceTransport(const DeviceTransport&) = delete;
  DeviceTransport& operator=(const DeviceTransport&) = delete;
  ~DeviceTransport();

  // Each binds its socket on a port that the system chooses and returns the port; throws
  // std::system_error.
  std::uint16_t OpenListener();
  std::uint16_t OpenReplyReceiver();

  // Runs `body` on a thread of its own; the body receives through Listener() or ReplyReceiver().
  void StartListener(std::function<void()> body);
  void StartReplyReceiver(std::function<void()> body);

  bool HasListener() const { return listener != nullptr; }
  DatagramReceiver& Listener() { return *listener; }
  DatagramReceiver& ReplyReceiver() { return *replyReceiver; }

  // Sends from the listener's own port with `source` as the source address: the answers come back
  // to the port they were sent from, and no second socket on it can take them.
  void SendFromListener(const asio::ip::address_v4& source, const asio::ip::udp::endpoint& destination,
                        std::string_view request);

  // Sends `request` as one datagram to `device` from a socket opened for it alone; throws
  // std::system_error.
  static void SendToDevice(const asio::ip::udp::endpoint& device, std::string_view request);

  void Stop();

 private:
  std::unique_ptr<DatagramReceiver> listener;
  std::unique_ptr<DatagramReceiver> replyReceiver;
  std::thread listenerThread;
  std::thread replyThread;
};

}  // namespace obrindel
