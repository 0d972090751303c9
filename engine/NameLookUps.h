#pragma once

// Host names looked up all at once, before anything is sent, for what must know their addresses
// first: where a search goes (find --to), and which listed devices are one device. Each name is
// looked up once, within a bound: what it came to is what the rest of the run uses.

#include "net/LookedUp.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace obrindel {

class WorkList;

// How many names are looked up at once, at most; the others wait for a place.
inline constexpr std::size_t kLookUpsAtOnce = 16;

// Each of `names` (distinct) looked up on the engine's resolver, at most kLookUpsAtOnce at once,
// each given up `bound` after it was asked, with a problem that says so. Returns once every name
// has its outcome.
std::map<std::string, LookedUp> LookUpAll(const std::vector<std::string>& names, std::chrono::milliseconds bound);

// Looks up at once every host name that `lines` give as a device, as LookUpAll() does, and tells
// the lines what each came to (WorkList::Resolved()), so that a device listed by a name and by its
// address is one device. What each came to, for the work (engine/DeviceWork.h).
std::map<std::string, LookedUp> LookUpLines(WorkList& lines, std::chrono::milliseconds bound);

// The addresses of this host's own name, searched from first; none when the name does not
// resolve, or not within `bound`: a silent name server would hold the search up for its whole
// time-out, and the cards' own addresses are searched from all the same.
std::vector<std::string> HostAddressesWithin(std::chrono::milliseconds bound);

}  // namespace obrindel
