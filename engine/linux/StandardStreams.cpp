#include "engine/StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace obrindel {

ClosedStreams OpenClosedStandardStreams() {
  ClosedStreams closed;
  bool* const wasClosed[] = {&closed.input, &closed.output, &closed.error};
  // open() takes the lowest free number, so in this order each lands where it belongs.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    *wasClosed[stream] = true;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != stream) {
      dup2(opened, stream);
      close(opened);
    }
  }
  return closed;
}

}  // namespace obrindel
