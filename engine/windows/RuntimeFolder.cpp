/*
 * Finds or makes the user's Obrindel folder under LOCALAPPDATA, and gives nothing when the
 * variable is unset or empty or the folder cannot be had.
 */
#include "engine/RuntimeFolder.h"

#include <cstdlib>
#include <system_error>

namespace obrindel {

std::optional<std::filesystem::path> RuntimeFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') return std::nullopt;
  std::filesystem::path folder = std::filesystem::path(local) / L"Obrindel";
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed || !std::filesystem::is_directory(folder, failed)) return std::nullopt;
  return folder;
}

}  // namespace obrindel
