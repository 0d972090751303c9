#include "win32/ConsoleStreams.h"

#include "net/windows/WideText.h"

#include <string_view>
#include <windows.h>

namespace obrindel::win32 {
namespace {

bool Usable(HANDLE stream) { return stream != nullptr && stream != INVALID_HANDLE_VALUE && GetFileType(stream) != FILE_TYPE_UNKNOWN; }

}  // namespace

ConsoleStreams FindConsoleStreams() {
  ConsoleStreams streams;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (Usable(output) || Usable(error)) {
    streams.output = Usable(output) ? output : nullptr;
    streams.error = Usable(error) ? error : nullptr;
    return streams;
  }
  // Started from a console without redirection: a window program gets no streams, but may write
  // to that console.
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return streams;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return streams;
  streams.output = console;
  streams.error = console;
  return streams;
}

bool WriteToStream(void* stream, const char* text, unsigned long length) {
  DWORD mode = 0;
  if (GetConsoleMode(stream, &mode) != 0) {
    const std::wstring wide = Wide(std::string_view(text, length));
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD done = 0;
      if (WriteConsoleW(stream, rest.data(), static_cast<DWORD>(rest.size()), &done, nullptr) == 0 || done == 0) return false;
      rest.remove_prefix(done);
    }
    return true;
  }
  while (length > 0) {
    DWORD done = 0;
    if (WriteFile(stream, text, length, &done, nullptr) == 0 || done == 0) return false;
    text += done;
    length -= done;
  }
  return true;
}

}  // namespace obrindel::win32
