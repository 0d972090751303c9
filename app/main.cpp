#include "app/Obrindel.h"

#include <QApplication>
#include <csignal>
#include <cstdlib>

int main() {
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
