#pragma once

#include <asio/ip/address_v4.hpp>
#include <atomic>
#include <cstdint>

namespace obrindel {

// The address the latest request went to: written by the GUI thread, read by the reply
// receiver's thread without a lock.
class RemoteAddress {
 public:
  // What Set() replaced, for putting it back with Restore().
  using Saved = std::uint64_t;

  Saved Set(const asio::ip::address_v4& address) { return value.exchange(kSetBit | address.to_uint()); }
  void Restore(Saved saved) { value.store(saved); }
  bool IsSet() const { return (value.load() & kSetBit) != 0; }
  bool Matches(const asio::ip::address_v4& address) const { return value.load() == (kSetBit | address.to_uint()); }

 private:
  static constexpr std::uint64_t kSetBit = std::uint64_t{1} << 32;
  std::atomic<std::uint64_t> value{0};
};

}  // namespace obrindel
