#include "engine/RuntimeFolder.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace obrindel {

std::optional<std::filesystem::path> RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime != nullptr && runtime[0] == '/'
                                     ? std::filesystem::path(runtime) / "obrindelctl"
                                     : std::filesystem::path("/tmp") / ("obrindelctl-" + std::to_string(getuid()));
  mkdir(folder.c_str(), 0700);  // there already, most often
  // In a folder that others may write, as /tmp, someone else may have made it first, or put a link
  // in its place: only a folder of this user's own that no one else may write is taken.
  struct stat found {};
  if (lstat(folder.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != getuid() || (found.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace obrindel
