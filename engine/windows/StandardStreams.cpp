#include "engine/StandardStreams.h"

#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>

namespace obrindel {

// A program started without one of them (by a parent that gave it none) has no handle behind that
// number, and writes to it fail; opened onto NUL, they go nowhere, as on Linux.
ClosedStreams OpenClosedStandardStreams() {
  ClosedStreams closed;
  bool* const wasClosed[] = {&closed.input, &closed.output, &closed.error};
  for (const int stream : {kStandardInput, kStandardOutput, kStandardError}) {
    // -1 for no handle, -2 for a stream that the C library never connected to one.
    const std::intptr_t handle = _get_osfhandle(stream);
    if (handle != -1 && handle != -2 && handle != 0) continue;
    *wasClosed[stream] = true;
    const int opened = _open("NUL", _O_RDWR | _O_BINARY);
    if (opened >= 0 && opened != stream) {
      _dup2(opened, stream);
      _close(opened);
    }
  }
  return closed;
}

}  // namespace obrindel
