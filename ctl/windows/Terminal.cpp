#include "ctl/Terminal.h"

#include <cstdlib>
#include <string_view>
#include <windows.h>

namespace obrindel::ctl {
namespace {

HANDLE Handle(StandardStream stream) { return GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

}  // namespace

bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(stream), &mode) != 0;
}

bool RedrawsLines(StandardStream stream) {
  // A console sets no TERM; one that says dumb comes from whoever reads the console, an editor
  // say, and means there what it means on Linux.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  // A console too old to take the sequences kept its mode when PrepareStandardStreams asked.
  DWORD mode = 0;
  return GetConsoleMode(Handle(stream), &mode) != 0 && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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
