#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace obrindel::win32 {

// The program's log, %LOCALAPPDATA%\Obrindel\obrindel.log: every report and diagnostic line, each
// after the local time it was written. Bounded: once it holds kLimit bytes it becomes
// obrindel.log.1, replacing the one before, and a new log begins, so the two hold at most twice
// that. Lines that cannot be written are lost; the program goes on.
class LogFile {
 public:
  static constexpr std::size_t kLimit = 1 << 20;

  // Where the log lies; empty where Windows names no folder for the user's local data.
  static std::wstring DefaultPath();

  explicit LogFile(std::wstring path);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Writes whole lines (each ended by a line feed). Safe from any thread.
  void Write(std::string_view lines);

 private:
  void Open();

  const std::wstring path;
  std::mutex mutex;
  void* file = nullptr;
  unsigned long long size = 0;
};

}  // namespace obrindel::win32
