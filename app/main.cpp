#include "app/Obrindel.h"

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream closed at start would hand its number to the next file the program opens (the
// window system's connection, say), and reports would be written into that: each closed one is
// opened onto /dev/null first. open() takes the lowest free number, so in this order each lands
// where it belongs.
void OpenClosedStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != stream) {
      dup2(opened, stream);
      close(opened);
    }
  }
}

}  // namespace

int main() {
  OpenClosedStandardStreams();
  // A standard output or error whose reader has gone must not end the program; writes to it fail.
  std::signal(SIGPIPE, SIG_IGN);
  // The tool takes no command-line arguments; Qt gets only the program's name.
  int qtArgc = 1;
  char programName[] = "obrindel";
  char* qtArgv[] = {programName, nullptr};
  QApplication qtApp(qtArgc, qtArgv);
  // Lets the desktop match the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("obrindel"));
  try {
    obrindel::Obrindel app;
    return app.Run();
  } catch (const obrindel::Obrindel::StartupFailed&) {
    return EXIT_FAILURE;  // reported
  }
}
