/*
 * Raises the soft limit on open files to the hard limit, which needs no privilege, and returns the
 * limit then in force.
 */
#include "ctl/FileLimit.h"

#include <sys/resource.h>

namespace obrindel::ctl {

std::optional<std::size_t> RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;  // the program runs with the limit it has
  }
  // Unlimited has no number to return.
  if (limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace obrindel::ctl
