#pragma once

// Where a search goes with --to, beyond the networks of this host's cards: an address (a
// subnet's broadcast address too, where the routers on the way forward it), a host name, or a
// range of at most a /16 written as a prefix (10.77.0.0/24), whose every host address the
// search goes to. An address or a range may name a card of this host after "%"
// (10.70.0.0/24%eth2), which the search to it then leaves through. Read and resolved before
// anything is sent.

#include "net/AddressSpan.h"
#include "net/LookedUp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel {

// The widest range one --to takes: a /16, 65,536 addresses, which the default rate sweeps in
// about a minute.
inline constexpr int kWidestPrefix = 16;

// One --to value, read.
struct SearchTarget {
  std::string text;                      // as given
  std::optional<AddressSpan> addresses;  // none for a host name, which is still to be resolved
};

// Reads one --to value. Throws InputError saying what is wrong with it and what to give instead.
SearchTarget ReadSearchTarget(std::string_view text);

// What each of the host names given came to.
using LookUpNames = std::function<std::map<std::string, LookedUp>(const std::vector<std::string>& names)>;

// The addresses a search with these --to values goes to: every value's, host names resolved to
// the address each resolves to, those through a card after the others, in the order of the
// addresses and each once through its card. Throws InputError for a value that cannot be used,
// and for a name that does not resolve (`lookUp` is asked once, after every value was read) or
// resolves to an address of no one host.
std::vector<AddressSpan> SearchSpans(const std::vector<std::string>& values, const LookUpNames& lookUp);

}  // namespace obrindel
