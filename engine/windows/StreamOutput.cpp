#include "engine/StreamOutput.h"

#include "net/windows/WideText.h"

#include <algorithm>
#include <cstdint>
#include <io.h>
#include <string>
#include <windows.h>

namespace obrindel {
namespace {

constexpr DWORD kRestWhenFullMs = 10;

// The stream's handle, or nothing where its number names none.
HANDLE HandleOf(int stream) {
  const std::intptr_t handle = _get_osfhandle(stream);
  if (handle == -1 || handle == -2 || handle == 0) return nullptr;
  return reinterpret_cast<HANDLE>(handle);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// A console takes characters, not bytes: UTF-8 written as bytes would be read in the console's
// code page, and Chinese text would come out as something else.
bool WriteToConsole(HANDLE console, std::string_view text) {
  const std::wstring wide = Wide(text);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    DWORD done = 0;
    if (WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &done, nullptr) == 0 || done == 0) return false;
    rest.remove_prefix(done);
  }
  return true;
}

}  // namespace

void KeepBrokenPipesFromEndingProgram() {
  // Windows has no such signal: a write to a pipe whose reader has gone fails with ERROR_NO_DATA.
}

bool AwaitWritable(std::span<const int> streams, std::span<StreamState> states, std::chrono::milliseconds) {
  for (std::size_t i = 0; i < streams.size(); ++i) {
    states[i] = HandleOf(streams[i]) != nullptr ? StreamState::kWritable : StreamState::kFailed;
  }
  return true;
}

WriteOutcome WriteSome(int stream, std::string_view bytes, std::size_t& written) {
  const HANDLE handle = HandleOf(stream);
  if (handle == nullptr) return WriteOutcome::kBroken;
  if (IsConsole(handle)) {
    if (!WriteToConsole(handle, bytes)) return WriteOutcome::kBroken;
    written += bytes.size();
    return WriteOutcome::kDone;
  }
  while (!bytes.empty()) {
    constexpr std::size_t kLargestWrite = 1 << 30;
    DWORD done = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
    // ERROR_NO_DATA or ERROR_BROKEN_PIPE where the reader has gone.
    if (WriteFile(handle, bytes.data(), size, &done, nullptr) == 0) return WriteOutcome::kBroken;
    if (done == 0) {
      // A pipe set not to wait, and full: as every stream counts as ready here, a rest keeps the
      // writer from spinning until its reader takes bytes.
      Sleep(kRestWhenFullMs);
      return WriteOutcome::kFull;
    }
    written += done;
    bytes.remove_prefix(done);
  }
  return WriteOutcome::kDone;
}

}  // namespace obrindel
