#include "net/OpenFiles.h"

namespace obrindel {

// A Windows program's sockets are handles, of which it may have far more than it will open.
std::optional<OpenFiles> ReadOpenFiles() { return std::nullopt; }
std::optional<std::size_t> RaiseOpenFileLimit() { return std::nullopt; }
void ReserveOpenFiles(std::size_t) {}

}  // namespace obrindel
