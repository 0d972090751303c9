#pragma once

#include <cstdint>

namespace obrindel {

// IPv4 addresses `first` to `last`, both included, as numbers.
struct AddressSpan {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  unsigned cardIndex = 0;  // the card of this host the datagrams to them leave through; 0: as the routes choose
  std::uint64_t Size() const { return std::uint64_t(last) - first + 1; }
};

}  // namespace obrindel
