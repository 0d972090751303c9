/*
 * Each conversion calls the system twice: once without a buffer to measure, then again to fill a
 * string of that size.
 */
#include "net/windows/WideText.h"

#include <windows.h>

namespace obrindel {

std::string Utf8(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size includes the terminating zero, so "ab" measures 3; 0 means the call failed.
  if (size <= 1) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
  converted.pop_back();  // the terminating zero
  return converted;
}

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  // With an explicit length no terminating zero is counted, so nothing is popped afterwards.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace obrindel
