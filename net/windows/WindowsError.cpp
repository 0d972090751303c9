#include "net/windows/WindowsError.h"

#include <string>
#include <winsock2.h>
#include <windows.h>

namespace obrindel {
namespace {

class WindowsErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  // In the user's language, as the system words it.
  std::string message(int code) const override {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
      // The first call only measures; `length` leaves out the terminating zero, so none ends up in
      // the string.
      const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
      message.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr, nullptr);
    }
    if (text != nullptr) LocalFree(text);
    // The system's texts end in a full stop and a line break.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' || message.back() == ' ')) {
      message.pop_back();
    }
    // A number without a text still reads usefully: 12345 gives "Windows error 12345".
    return message.empty() ? "Windows error " + std::to_string(code) : message;
  }

  // The sockets' refusals for now by what they mean, so that they compare with std::errc as the
  // errno of a system call does.
  std::error_condition default_error_condition(int code) const noexcept override {
    switch (code) {
      case WSAEWOULDBLOCK:
        return std::make_error_condition(std::errc::operation_would_block);
      case WSAENOBUFS:
        return std::make_error_condition(std::errc::no_buffer_space);
      default:
        return {code, *this};
    }
  }
};

}  // namespace

const std::error_category& WindowsErrors() {
  // Error categories compare by address, so every code must share this one object.
  static const WindowsErrorCategory category;
  return category;
}

// Codes above INT_MAX turn negative here; message() casts them back to the same DWORD.
std::error_code WindowsError(unsigned long code) { return {static_cast<int>(code), WindowsErrors()}; }

std::error_code LastSocketError() { return WindowsError(static_cast<unsigned long>(WSAGetLastError())); }

}  // namespace obrindel
