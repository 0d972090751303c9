#pragma once

// What a program is given and what it opens, as UTF-8 on every system. A Windows program's argv
// and the C library's narrow file names are in the system's legacy code page, in which Chinese
// mode names, port names and folders under a Chinese user name come as "?": there, both are
// taken from the system's own UTF-16 instead.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel {

// The arguments after the program's name, `argv` where it holds them as given.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The file `path` names (UTF-8) opened as std::fopen opens it with `mode` ("rb", say).
std::FILE* OpenFile(const std::string& path, const char* mode);

// `path` (UTF-8) as a path for the standard library's files.
inline std::filesystem::path PathOf(std::string_view path) { return std::filesystem::path(std::u8string(path.begin(), path.end())); }

// Standard output and error write the bytes they are given: a line feed stays one where the C
// library would write CR LF.
void WriteStandardStreamsAsIs();

}  // namespace obrindel
