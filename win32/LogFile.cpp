#include "win32/LogFile.h"

#include <cstdio>
#include <windows.h>

namespace obrindel::win32 {
namespace {

// "2027-01-04 05:06:07 ", the local time.
std::string TimeStamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
  return text;
}

}  // namespace

std::wstring LogFile::DefaultPath() {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path(folder, length);
  path += L"\\Obrindel";
  CreateDirectoryW(path.c_str(), nullptr);
  return path + L"\\obrindel.log";
}

LogFile::LogFile(std::wstring where) : path(std::move(where)) {
  if (!path.empty()) Open();
}

LogFile::~LogFile() {
  if (file != nullptr) CloseHandle(file);
}

void LogFile::Open() {
  // Others may read it, and a second window may write to it, while this one runs.
  const HANDLE opened = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER length{};
  GetFileSizeEx(opened, &length);
  file = opened;
  size = static_cast<unsigned long long>(length.QuadPart);
}

void LogFile::Write(std::string_view lines) {
  std::string stamped;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1);
    stamped += TimeStamp();
    stamped += line;
    lines.remove_prefix(line.size());
  }
  const std::lock_guard lock(mutex);
  if (file == nullptr) return;
  if (size + stamped.size() > kLimit) {
    CloseHandle(file);
    file = nullptr;
    MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    Open();
    if (file == nullptr) return;
  }
  DWORD done = 0;
  if (WriteFile(file, stamped.data(), static_cast<DWORD>(stamped.size()), &done, nullptr) != 0) size += done;
}

}  // namespace obrindel::win32
