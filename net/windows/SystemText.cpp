#include "net/SystemText.h"

#include "net/windows/WideText.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace obrindel {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  // A name with a zero in it names no file; the wide form would end it there.
  if (path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return nullptr;
  }
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

void WriteStandardStreamsAsIs() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace obrindel
