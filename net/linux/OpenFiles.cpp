#include "net/OpenFiles.h"

#include <dirent.h>
#include <sys/resource.h>

namespace obrindel {

std::optional<OpenFiles> ReadOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  OpenFiles files;
  files.limit = static_cast<std::size_t>(limit.rlim_cur);
  DIR* listed = opendir("/proc/self/fd");
  if (!listed) return files;  // no /proc: the limit alone, which leaves room as if none were open
  while (const dirent* entry = readdir(listed)) {
    if (entry->d_name[0] != '.') ++files.open;
  }
  closedir(listed);
  if (files.open > 0) --files.open;  // the listing's own
  return files;
}

std::optional<std::size_t> RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;  // the program runs with the limit it has
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace obrindel
