/*
 * Wraps a close-on-exec pipe whose reading end is non-blocking, so a test can collect what was
 * written without waiting for more.
 */
#include "tests/support/Pipe.h"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace obrindel::testing {
namespace {

void SetNonBlocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

}  // namespace

Pipe::Pipe() {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  SetNonBlocking(ends[0], true);
}

Pipe::~Pipe() {
  for (const int end : ends) {
    if (end >= 0) close(end);
  }
}

void Pipe::Fill() {
  SetNonBlocking(ends[1], true);
  const std::string block(4096, 'f');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  // Blocking again, so a later write to the full pipe waits instead of failing with EAGAIN.
  SetNonBlocking(ends[1], false);
}

std::string Pipe::Drain() {
  std::string text;
  char buffer[4096];
  for (ssize_t n; ends[0] >= 0 && (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  // Strips leading filler: "fffhi" gives "hi". All filler gives npos, which min() turns into
  // size(), hence "".
  return text.substr(std::min(text.find_first_not_of('f'), text.size()));
}

void Pipe::CloseReader() {
  close(ends[0]);
  ends[0] = -1;
}

}  // namespace obrindel::testing
