#include "app/Obrindel.h"
#include "net/Failure.h"

#include <QApplication>
#include <cstdlib>

int main() {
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
  } catch (const std::exception& e) {
    obrindel::ReportFailure("start-up", e.what());
    return EXIT_FAILURE;
  }
}
