#include "net/ReversePathFilter.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace obrindel {
namespace {

// 0 (no filter), 1 (strict) or 2 (loose), as the system holds it for `card` ("all" for every card).
std::optional<int> FilterOf(const std::string& card) {
  std::ifstream file("/proc/sys/net/ipv4/conf/" + card + "/rp_filter");
  int value = 0;
  if (!(file >> value)) return std::nullopt;
  return value;
}

}  // namespace

bool StrictReversePathFilter(const std::string& card) {
  // A card's name never holds a slash; one that did would name another file.
  if (card.empty() || card.find('/') != std::string::npos || card == "." || card == "..") return false;
  const std::optional<int> all = FilterOf("all");
  const std::optional<int> own = FilterOf(card);
  if (!all && !own) return false;
  // The system filters each card by the larger of the two.
  return std::max(all.value_or(0), own.value_or(0)) == 1;
}

}  // namespace obrindel
