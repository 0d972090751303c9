#pragma once

#include <filesystem>
#include <optional>

namespace obrindel {

// A folder of this user's own for what one run leaves the next, made when it is missing: on Linux
// $XDG_RUNTIME_DIR/obrindelctl, or where that is not set /tmp/obrindelctl-UID (the user's own, no
// one else's to read or write, and no link); on Windows %LOCALAPPDATA%\Obrindel. Nothing when none
// can be had.
std::optional<std::filesystem::path> RuntimeFolder();

}  // namespace obrindel
