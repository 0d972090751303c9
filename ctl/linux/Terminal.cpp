#include "ctl/Terminal.h"

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace obrindel::ctl {

bool IsTerminal(StandardStream stream) {
  return isatty(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool RedrawsLines(StandardStream stream) {
  // As other programs read it, a terminal without a name is no better known than a dumb one.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") return false;
  return IsTerminal(stream);
}

std::optional<unsigned> ErrorTerminalWidth() {
  winsize size{};
  // A terminal may report 0 columns when its size was not set.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace obrindel::ctl
