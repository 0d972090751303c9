#include "tests/windows/WindowsPrograms.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace obrindel::testing {

std::vector<std::string> WindowsProgram(const std::string& pathInBuild) {
  const char* wine = std::getenv("OBRINDEL_WINE");
  const char* build = std::getenv("OBRINDEL_WINDOWS_BUILD");
  if (wine == nullptr || build == nullptr) {
    throw std::runtime_error("OBRINDEL_WINE and OBRINDEL_WINDOWS_BUILD are not set: run these tests with tests/windows/run");
  }
  const std::filesystem::path program = std::filesystem::path(build) / pathInBuild;
  if (!std::filesystem::exists(program)) throw std::runtime_error(program.string() + " is not built: run scripts/windows");
  return {wine, program.string()};
}

}  // namespace obrindel::testing
