/*
 * Asks the system about the terminal and has writes to a closed pipe fail with EPIPE.
 */
#include "ctl/Terminal.h"

#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace obrindel::ctl {

bool IsTerminal(StandardStream stream) {
  return isatty(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::optional<unsigned> ErrorTerminalWidth() {
  winsize size{};
  // A terminal may report 0 columns when its size was not set.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace obrindel::ctl
