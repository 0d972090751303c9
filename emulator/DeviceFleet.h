#pragma once

#include "emulator/DeviceTable.h"

#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace obrindel::emulator {

// Devices kept at most; requests to further addresses go unanswered.
inline constexpr std::size_t kMaxDevices = 100000;
inline constexpr std::uint64_t kDefaultSeed = 1;
// A refused configuration's answer, unless the refusal message is chosen.
inline constexpr int kRefusalCode = 403;
inline constexpr const char* kRefusalMsg = "configuration refused";

// How the devices treat queries and configurations, beyond what their port tables hold.
struct ServiceRules {
  std::chrono::milliseconds delay{0};                              // from request to answer ...
  std::map<asio::ip::address_v4, std::chrono::milliseconds> slow;  // ... unless a device has its own
  double unansweredShare = 0;                                      // drawn from `seed`, 0 to 1
  std::uint64_t seed = kDefaultSeed;
  std::uint32_t ignoreFirst = 0;          // requests that each device leaves unanswered first
  std::set<asio::ip::address_v4> silent;  // never answer
  std::set<asio::ip::address_v4> refuse;  // refuse every configuration with kRefusalCode ...
  nlohmann::json refuseMsg = kRefusalMsg;  // ... and this msg
  std::optional<nlohmann::json> postCode;  // every other device answers every configuration with this code ...
  nlohmann::json postMsg = "ok";            // ... and this msg, instead of applying it
  std::size_t maxDevices = kMaxDevices;
};

// What a device does with one datagram that reached its service port.
struct Reply {
  enum class Fate {
    kAnswered,        // `answer` leaves `delay` after the request came
    kSilent,          // the device never answers
    kIgnoredFirst,    // one of the device's first requests, left unanswered
    kLost,            // drawn from the unanswered share: as if it never arrived
    kTooManyDevices,  // a device beyond the bound: unanswered
    kStray,           // not a query or configuration; `stray` says why
  };
  Fate fate = Fate::kStray;
  std::uint16_t replyPort = 0;  // where the request asks the answer to go
  std::string answer;
  std::chrono::milliseconds delay{0};
  std::string stray;
};

// Every IPv4 address that a query or configuration reaches is a device of its own, with its own
// port table. All begin with the same table; a device takes a copy of its own when first
// configured, so that ten thousand devices that were only asked cost little.
class DeviceFleet {
 public:
  DeviceFleet(DeviceTable initial, ServiceRules rules);

  // What `device` does with `payload`, a datagram sent to its service port: a configuration is
  // applied, unless the request goes unanswered, before the answer is returned.
  Reply Handle(const asio::ip::address_v4& device, std::string_view payload);

  std::size_t DeviceCount() const { return devices.size(); }

 private:
  struct Device {
    std::uint64_t requests = 0;
    std::unique_ptr<DeviceTable> table;  // none while the device has the initial table
  };

  bool Lost(const asio::ip::address_v4& device, std::uint64_t request) const;
  std::string Configure(const asio::ip::address_v4& address, Device& device, const nlohmann::json& request);

  DeviceTable initial;
  ServiceRules rules;
  std::string initialQueryAnswer;  // written once: most devices send it
  std::unordered_map<std::uint32_t, Device> devices;
};

}  // namespace obrindel::emulator
