/*
 * Builds the command that starts a Windows program under wine, and turns output into sorted,
 * masked lines that a test can join again and compare as one text.
 */
#include "tests/windows/WindowsPrograms.h"

#include <cstdlib>
#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace obrindel::testing {

std::vector<std::string> WindowsProgram(const std::string& pathInBuild) {
  const char* wine = std::getenv("OBRINDEL_WINE");
  const char* build = std::getenv("OBRINDEL_WINDOWS_BUILD");
  if (wine == nullptr || build == nullptr) {
    throw std::runtime_error("OBRINDEL_WINE and OBRINDEL_WINDOWS_BUILD are not set: run these tests with tests/windows/run");
  }
  const std::filesystem::path program = std::filesystem::path(build) / pathInBuild;
  // Checked here so that a missing build is reported as such, before wine is started.
  if (!std::filesystem::exists(program)) throw std::runtime_error(program.string() + " is not built: run scripts/windows");
  return {wine, program.string()};
}

std::vector<std::string> Comparable(const std::string& text) {
  static const std::array<std::pair<std::regex, const char*>, 5> kVarying = {{
      {std::regex(R"(\d+ ms\])"), "* ms]"},
      {std::regex(R"(\d+ 毫秒\])"), "* 毫秒]"},
      {std::regex(R"("elapsedMs": ?\d+)"), R"("elapsedMs": *)"},
      {std::regex(R"("port": ?\d+)"), R"("port": P)"},
      {std::regex(R"(^(\d+ [\d.]+):\d+ )"), "$1 "},
  }};
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    for (const auto& [pattern, replacement] : kVarying) line = std::regex_replace(line, pattern, replacement);
    lines.push_back(line);
  }
  // Sorting follows the masking, or differing times could order equal lines differently. Repeated
  // lines stay, so their number counts.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace obrindel::testing
