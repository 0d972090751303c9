#pragma once

namespace obrindel::win32 {

// Where a window program's lines for people can go besides its log: the standard output and error
// it was given (a console program that started it with its streams redirected, say), or else the
// console of the program that started it, if that has one; null where there is neither. The handles
// live as long as the program.
struct ConsoleStreams {
  void* output = nullptr;
  void* error = nullptr;
};
ConsoleStreams FindConsoleStreams();

// Writes UTF-8 `text` to `stream`: as characters to a console, which would read bytes in its own
// code page, and as bytes to anything else. False when it could not be written.
bool WriteToStream(void* stream, const char* text, unsigned long length);

}  // namespace obrindel::win32
