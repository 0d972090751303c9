/*
 * Looks for a program next to the running executable, whose folder comes from /proc/self/exe, not
 * from PATH.
 */
#include "monitoring/ProgramFolder.h"

#include <system_error>
#include <unistd.h>

namespace obrindel::monitoring {

std::optional<std::filesystem::path> BesideThisProgram(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  std::filesystem::path beside = self.parent_path() / name;
  // A folder can pass the X_OK test too, hence the second check.
  if (access(beside.c_str(), X_OK) != 0 || !std::filesystem::is_regular_file(beside, error)) return std::nullopt;
  return beside;
}

}  // namespace obrindel::monitoring
