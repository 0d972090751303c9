#include "app/Obrindel.h"
#include "app/QtMessageRoute.h"
#include "engine/Reporter.h"
#include "engine/StandardStreams.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  obrindel::OpenClosedStandardStreams();
  // A standard output or error whose reader has gone must not end the program; writes to it fail.
  std::signal(SIGPIPE, SIG_IGN);
  // Before Qt, so that not even its first message can be written by a thread that then waits on a
  // full standard error.
  obrindel::Reporter reports;
  const obrindel::QtMessageRoute qtMessages(reports);

  QCoreApplication::setApplicationName(QStringLiteral("obrindel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OBRINDEL_VERSION));
  QCommandLineParser options;
  options.setApplicationDescription(QStringLiteral(
      "Opens the window that finds the devices on every attached IPv4 network and sets their\n"
      "network ports' mode and hardware checksum. It takes no other arguments."));
  options.addHelpOption();
  options.addVersionOption();
  // Help and version need no display: they are answered before the window system is asked for.
  options.parse(Arguments(argc, argv));
  if (options.isSet(QStringLiteral("help")) || options.isSet(QStringLiteral("help-all")) ||
      options.isSet(QStringLiteral("version"))) {
    const QCoreApplication plain(argc, argv);
    options.process(plain);  // prints and exits
  }
  QApplication qtApp(argc, argv);  // takes Qt's own options out of the arguments
  if (!options.parse(QCoreApplication::arguments()) || !options.positionalArguments().isEmpty()) {
    const QString problem = options.errorText().isEmpty() ? QStringLiteral("unexpected argument ") + options.positionalArguments().constFirst()
                                                          : options.errorText();
    std::fprintf(stderr, "obrindel: %s\nTry 'obrindel --help'.\n", qPrintable(problem));
    return 2;
  }
  // Lets the desktop match the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("obrindel"));
  try {
    obrindel::Obrindel app(reports);
    return app.Run();
  } catch (const obrindel::Obrindel::StartupFailed&) {
    return EXIT_FAILURE;  // reported
  }
}
