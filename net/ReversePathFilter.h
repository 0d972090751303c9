#pragma once

#include <string>

namespace obrindel {

// Whether the system drops an answer that comes in by `card` when its routes would reach the
// answer's sender by another card: a strict reverse-path filter on that card. Where the system has
// no such filter, or it cannot be read, false.
bool StrictReversePathFilter(const std::string& card);

}  // namespace obrindel
