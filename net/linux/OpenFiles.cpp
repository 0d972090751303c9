#include "net/OpenFiles.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

void ReserveOpenFiles(std::size_t files) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t highest = std::min<rlim_t>(files, limit.rlim_cur) - 1;
  if (files == 0 || highest <= STDERR_FILENO) return;
  // A copy of a descriptor at the highest number grows the table to hold every number below it.
  const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (copy >= 0) close(copy);
}

}  // namespace obrindel
