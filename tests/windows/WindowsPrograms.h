#pragma once

#include <string>
#include <vector>

namespace obrindel::testing {

// The command that runs a program of the Windows build under wine, by its path in that build
// ("emulator/obrindel-emulator.exe"). tests/windows/wine-session names wine and tests/windows/run
// the build, through the environment; throws where either is missing.
std::vector<std::string> WindowsProgram(const std::string& pathInBuild);

// What a program wrote or a device received, as lines to compare between the two builds: sorted,
// as devices finish in any order, and with what differs from run to run written alike: times as
// "*", the ports answers go to as "P", the ports requests leave from dropped.
std::vector<std::string> Comparable(const std::string& text);

// The lines, each ended.
std::string Joined(const std::vector<std::string>& lines);

}  // namespace obrindel::testing
