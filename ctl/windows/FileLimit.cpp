#include "ctl/FileLimit.h"

namespace obrindel::ctl {

// A Windows program's sockets are handles, of which it may have far more than it will open.
std::optional<std::size_t> RaiseOpenFileLimit() { return std::nullopt; }

}  // namespace obrindel::ctl
