#include "ctl/StandardOutput.h"

#include "engine/StandardStreams.h"
#include "engine/StreamOutput.h"

#include <windows.h>

namespace obrindel::ctl {

// Windows' pipes take no write whole but as they take it; a size as Linux's keeps the pieces alike.
const std::size_t kWholeWrite = 4096;

Written WriteStandardOutput(std::string_view data) {
  // The engine's writer knows the console, which takes characters rather than bytes, and a pipe.
  std::size_t written = 0;
  if (WriteSome(kStandardOutput, data, written) == WriteOutcome::kBroken && written == 0) {
    const DWORD error = GetLastError();
    return {0, std::error_code(static_cast<int>(error != 0 ? error : ERROR_BROKEN_PIPE), std::system_category())};
  }
  return {written, {}};
}

}  // namespace obrindel::ctl
