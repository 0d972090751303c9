#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace obrindel {

// What a discovery answer announces in "ipAddr".
struct Announcement {
  enum class Outcome {
    kAddress,       // a device address, in `address`
    kNoAddress,     // a message without "ipAddr": nothing to list, nothing to report
    kNotAMessage,   // not a JSON object in UTF-8
    kNotText,       // "ipAddr" is not a JSON string
    kNotAnAddress,  // text that is neither a dotted-quad IPv4 address nor a host name
  };
  Outcome outcome = Outcome::kNoAddress;
  std::string address;  // with kNotAnAddress, the refused text
};

// Reads a discovery answer's payload. The whole payload is checked to be a message, but only
// "ipAddr" is kept: a burst of answers from thousands of devices costs no document per answer.
Announcement ReadAnnouncement(std::string_view payload);

// Announced device addresses in order of first announcement, without repeats, and at most
// kCapacity of them: more than one broadcast network can hold, and a bound on what a flood of
// made-up answers can take. A look-up costs the same however many devices answered.
class DeviceList {
 public:
  static constexpr std::size_t kCapacity = 65536;

  DeviceList() = default;
  // The look-up set views the texts where they are: a copy would view the original's. A move
  // keeps every text where it is.
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  DeviceList(DeviceList&&) = default;
  DeviceList& operator=(DeviceList&&) = default;

  enum class AddResult { kAdded, kListed, kFull };
  AddResult Add(std::string_view address);
  void Clear();
  const std::deque<std::string>& Addresses() const { return addresses; }

 private:
  std::deque<std::string> addresses;          // a deque keeps each text where it is, ...
  std::unordered_set<std::string_view> listed;  // ... so the look-up set can view it
};

}  // namespace obrindel
