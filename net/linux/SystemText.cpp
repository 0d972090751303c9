/*
 * Passes arguments and file names through as the bytes given, and leaves the standard streams
 * unchanged.
 */
#include "net/SystemText.h"

namespace obrindel {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

void WriteStandardStreamsAsIs() {}

}  // namespace obrindel
