#include "ctl/StandardOutput.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace obrindel::ctl {

const std::size_t kWholeWrite = PIPE_BUF;

Written WriteStandardOutput(std::string_view data) {
  for (;;) {
    const ssize_t count = write(STDOUT_FILENO, data.data(), data.size());
    if (count >= 0) return {static_cast<std::size_t>(count), {}};
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Standard output was handed over in non-blocking mode: wait for room as a blocking write would.
      pollfd room{STDOUT_FILENO, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
    if (errno != EINTR) return {0, std::error_code(errno, std::generic_category())};
  }
}

}  // namespace obrindel::ctl
