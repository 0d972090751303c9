#include "net/ReversePathFilter.h"

namespace obrindel {

// Windows has no filter that drops an answer for the card it comes in by.
bool StrictReversePathFilter(const std::string&) { return false; }

}  // namespace obrindel
