#pragma once

#include "tests/support/FakeDevice.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace obrindel::testing {

// A device played by the test on a thread of its own, at UDP 7101 of `address`: it keeps a port
// table as a device does (the emulator's), and answers each request, counted from 0 in the order
// they come, as its script says: after a delay, with what its table says when the request came
// or with a payload of the script's own, from its own address or another's, or not at all. The
// answer goes to the port the request names.
class PlayedDevice {
 public:
  struct Reply {
    std::chrono::milliseconds delay{0};
    std::optional<std::string> payload = {};  // none: what the device's table gives
    std::string source = {};             // "": the device's own address
    bool silent = false;
    std::optional<std::chrono::milliseconds> repeatAfter = {};  // the same answer once more, this long after the first
  };
  using Script = std::function<Reply(int index, const FakeDevice::Request& request)>;

  PlayedDevice(const std::string& address, Script script);
  PlayedDevice(const PlayedDevice&) = delete;
  PlayedDevice& operator=(const PlayedDevice&) = delete;
  ~PlayedDevice();

  // Every request so far, in order.
  std::vector<FakeDevice::Request> Requests() const;

 private:
  void Serve(Script script);

  FakeDevice device;
  mutable std::mutex mutex;
  std::vector<FakeDevice::Request> requests;
  std::atomic<bool> stop{false};
  std::thread thread;
};

}  // namespace obrindel::testing
