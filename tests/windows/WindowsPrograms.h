#pragma once

#include <string>
#include <vector>

namespace obrindel::testing {

// The command that runs a program of the Windows build under wine, by its path in that build
// ("emulator/obrindel-emulator.exe"). tests/windows/wine-session names wine and tests/windows/run
// the build, through the environment; throws where either is missing.
std::vector<std::string> WindowsProgram(const std::string& pathInBuild);

}  // namespace obrindel::testing
