#pragma once

// A device file read as it comes, line by line, within bounds: an input without end or without
// text (/dev/zero, a pipe that never stops) ends in an error naming the file and the line, having
// held at most one line of it. Only the C and C++ libraries are used, so it builds anywhere.

#include "net/MessageText.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel::ctl {

// A plant's file has some hundred thousand lines of well under a few hundred bytes; a line of
// obrindelctl's own JSON results for a device with many ports, some KiB.
inline constexpr std::size_t kMaxLineBytes = 65536;
inline constexpr std::size_t kMaxLines = 1000000;

// Reads up to `size` bytes of an input into `buffer`: how many it read, 0 at the input's end.
// Throws InputError when the input cannot be read.
using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size)>;

// The file at `path`, or standard input for "-", open for reading.
class InputFile {
 public:
  // Throws InputError, with the system's reason, when the file cannot be opened.
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // As ReadBytes; the error names the file and gives the system's reason.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  std::string path;
  std::FILE* file = nullptr;
};

// What messages call the file at `path`: the path, or "standard input" for "-".
std::string InputName(const std::string& path);

// An input's lines, each without its line end. A line ends in LF, CR LF or a CR alone. A UTF-8
// byte order mark before the first line is dropped.
class InputLines {
 public:
  // `name` is what messages call the input.
  InputLines(ReadBytes read, std::string name);

  // The next line, or nothing at the input's end; valid until the next call. Throws InputError
  // naming the input and the line for a line longer than kMaxLineBytes, a line past kMaxLines, a
  // NUL byte or UTF-16 text.
  std::optional<std::string_view> Next();

  // The number of the line Next() gave last, from 1.
  std::size_t Number() const { return number; }
  // How that line ended: "\n", "\r\n", "\r", or "" at the input's end.
  std::string_view End() const { return end; }
  const std::string& Name() const { return name; }

  // Throws InputError "<name>:<line>: <why>".
  [[noreturn]] void Fail(std::size_t line, const std::string& why) const;

 private:
  bool Fill();
  void Take(const char* from, const char* to);
  [[noreturn]] void FailNotText() const;

  ReadBytes read;
  std::string name;
  std::vector<char> buffer;
  std::size_t at = 0;      // the next byte of `buffer` to take
  std::size_t filled = 0;  // bytes in `buffer`
  bool ended = false;      // the input said it has no more
  std::string line;
  std::string_view end;
  std::size_t number = 0;
};

}  // namespace obrindel::ctl
