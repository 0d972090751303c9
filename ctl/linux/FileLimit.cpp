#include "ctl/FileLimit.h"

#include <sys/resource.h>

namespace obrindel::ctl {

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);  // at worst the program runs with the limit it has
}

}  // namespace obrindel::ctl
