#include "ctl/Terminal.h"

#include <windows.h>

namespace obrindel::ctl {
namespace {

HANDLE Handle(StandardStream stream) { return GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

}  // namespace

bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(stream), &mode) != 0;
}

std::optional<unsigned> ErrorTerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(Handle(StandardStream::kError), &info) == 0) return std::nullopt;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  if (width <= 0) return std::nullopt;
  return static_cast<unsigned>(width);
}

void PrepareStandardStreams() {
  // The progress line goes back to the start of its line and clears it as a terminal does; a
  // console does so once told to take such sequences.
  DWORD mode = 0;
  const HANDLE error = Handle(StandardStream::kError);
  if (GetConsoleMode(error, &mode) != 0) SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  // Text a console hands on as bytes (to a program reading it) is UTF-8, as everything written.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace obrindel::ctl
