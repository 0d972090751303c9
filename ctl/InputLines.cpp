/*
 * Cuts an input into lines without ever holding more than one chunk and one bounded line. Next()
 * drives the work: Fill() fetches a chunk only when the last one is used up, and Take() adds bytes
 * to the current line, so a line may span several chunks. The position in the buffer carries over
 * between calls, and errors about content leave through Fail() with the name and line number.
 */
#include "ctl/InputLines.h"

#include "ctl/InputText.h"
#include "net/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace obrindel::ctl {
namespace {

constexpr std::size_t kChunkBytes = 65536;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The system's words for `error`, or for a failure it gave no reason for.
std::string Reason(int error) {
  return error != 0 ? std::generic_category().message(error) : std::string("the read failed");
}

}  // namespace

InputFile::InputFile(const std::string& path) : path(path) {
  if (path == "-") {
    file = stdin;
    return;
  }
  std::error_code ignored;
  // Opening a folder for reading can succeed on Linux and fail only at the first read, so folders
  // are refused here. If this test itself fails it yields false, and the open below gives the
  // reason.
  if (std::filesystem::is_directory(PathOf(path), ignored)) throw InputError(Quoted(path) + " is a folder, not a file");
  // Cleared so that a failure that sets no errno is not explained by an older error.
  errno = 0;
  file = OpenFile(path, "rb");
  if (file == nullptr) throw InputError(Quoted(path) + " cannot be read: " + Reason(errno));
}

InputFile::~InputFile() {
  if (file != nullptr && file != stdin) std::fclose(file);
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, size, file);
  // Bytes that came before an error are returned first; the stream's error flag stays set, so a
  // later call that gets nothing throws.
  if (got == 0 && std::ferror(file)) {
    const int error = errno;
    throw InputError((path == "-" ? std::string("standard input") : Quoted(path)) + " cannot be read: " + Reason(error));
  }
  return got;
}

std::string InputName(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

InputLines::InputLines(ReadBytes read, std::string name) : read(std::move(read)), name(std::move(name)), buffer(kChunkBytes) {}

std::optional<std::string_view> InputLines::Next() {
  line.clear();
  end = {};
  // Tested before counting, so "a\n" gives one line, not a second empty one.
  if (!Fill()) return std::nullopt;
  if (++number > kMaxLines) {
    Fail(number, "more than " + Grouped(kMaxLines) +
                     " lines, the most obrindelctl reads from a file: split it, and give each part its own --from");
  }
  while (Fill()) {
    const char* from = buffer.data() + at;
    const char* to = buffer.data() + filled;
    const char* stop = std::find_if(from, to, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
    Take(from, stop);
    at = static_cast<std::size_t>(stop - buffer.data());
    // No line end in this chunk: go on with the next, or, at the input's end, return what was
    // gathered with an empty `end`.
    if (stop == to) continue;
    if (*stop == '\0') FailNotText();
    ++at;
    if (*stop == '\n') {
      // The CR may be the chunk's last byte, so Fill() may replace the buffer here; `from`, `to`
      // and `stop` no longer count after it.
      end = "\n";
    } else if (Fill() && buffer[at] == '\n') {
      ++at;
      end = "\r\n";
    } else {
      end = "\r";
    }
    break;
  }
  // Checked on the gathered line, since a short read could split the mark.
  if (number == 1) {
    if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF")) FailNotText();
    if (line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  }
  return std::string_view(line);
}

void InputLines::Fail(std::size_t where, const std::string& why) const {
  throw InputError(name + ":" + std::to_string(where) + ": " + why);
}

// Whether bytes wait in `buffer`, reading more when none do.
bool InputLines::Fill() {
  if (at < filled) return true;
  if (ended) return false;
  at = 0;
  filled = read(buffer.data(), buffer.size());
  ended = filled == 0;
  return !ended;
}

void InputLines::Take(const char* from, const char* to) {
  const auto count = static_cast<std::size_t>(to - from);
  // The line never exceeds the limit, so the subtraction cannot wrap: with 65,000 bytes held, 536
  // more fit and 537 fail.
  if (count > kMaxLineBytes - line.size()) {
    Fail(number, "the line is longer than " + Grouped(kMaxLineBytes) +
                     " bytes, the most obrindelctl reads: a device file lists a device a line");
  }
  line.append(from, count);
}

void InputLines::FailNotText() const {
  // Windows calls UTF-16 "Unicode" when saving; its first two bytes say which order it has.
  if (number == 1 && (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF"))) {
    Fail(number, "the file is UTF-16 text; obrindelctl reads UTF-8: save it as UTF-8");
  }
  Fail(number, "a NUL byte: this is no text file; a device file is UTF-8 text");
}

}  // namespace obrindel::ctl
