#pragma once

// Where this program lies, for a program installed beside it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace obrindel::monitoring {

// The program `name` in the folder this program was started from, when it is a file there.
std::optional<std::filesystem::path> BesideThisProgram(std::string_view name);

}  // namespace obrindel::monitoring
