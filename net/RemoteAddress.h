#pragma once

#include <asio/ip/address_v4.hpp>
#include <atomic>
#include <cstdint>

namespace obrindel {

// The address the latest request went to: written by the GUI thread, read by the reply
// receiver's thread without a lock.
class RemoteAddress {
 public:
  void Set(const asio::ip::address_v4& address) { value.store(kSetBit | address.to_uint()); }
  bool IsSet() const { return (value.load() & kSetBit) != 0; }
  bool Matches(const asio::ip::address_v4& address) const { return value.load() == (kSetBit | address.to_uint()); }

 private:
  static constexpr std::uint64_t kSetBit = std::uint64_t{1} << 32;
  std::atomic<std::uint64_t> value{0};
};

}  // namespace obrindel
