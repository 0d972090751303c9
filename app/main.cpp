#include "app/Obrindel.h"
#include "app/QtMessageRoute.h"
#include "app/WindowLanguage.h"
#include "app/WindowSystem.h"
#include "engine/Reporter.h"
#include "engine/StandardStreams.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>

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
  obrindel::QtMessageRoute qtMessages(reports);

  QCoreApplication::setApplicationName(QStringLiteral("obrindel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OBRINDEL_VERSION));
  QCommandLineParser options;
  options.setApplicationDescription(QStringLiteral(
      "Opens the window that finds the devices on every attached IPv4 network and sets their\n"
      "network ports' mode and hardware checksum. It takes no other arguments."));
  options.addHelpOption();
  options.addVersionOption();
  obrindel::AddQtOptions(options);
  // A command line that cannot be used is said like any report, so that a full standard error
  // holds up nothing, and ends the program with status 2.
  const auto refuse = [&](const QString& problem) {
    reports.Report("usage", problem.toStdString() + " Try 'obrindel --help'.");
    reports.Flush();
    return 2;
  };
  // The command line is read before the window system is asked for: help, version and a command
  // line that cannot be used need no display.
  const QStringList arguments = Arguments(argc, argv);
  if (!options.parse(arguments)) return refuse(options.errorText());
  if (options.isSet(QStringLiteral("help")) || options.isSet(QStringLiteral("help-all")) ||
      options.isSet(QStringLiteral("version"))) {
    const QCoreApplication plain(argc, argv);
    options.process(plain);  // prints and exits
  }
  if (!options.positionalArguments().isEmpty()) {
    return refuse(QStringLiteral("Unexpected argument '") + options.positionalArguments().constFirst() + QStringLiteral("'."));
  }
  // Without a display the application object would end the program with an abort: one line says
  // which display could not be opened and what to do, and the status is 1.
  qtMessages.HoldUntilStarted([&] {
    reports.Report("display", obrindel::NoDisplayReport(arguments));
    reports.Flush();
    std::_Exit(EXIT_FAILURE);
  });
  QApplication qtApp(argc, argv);  // takes Qt's own options out of the arguments
  qtMessages.Started();
  // Lets the desktop match the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("obrindel"));
  std::optional<obrindel::WindowTranslation> translation;
  try {
    translation.emplace(obrindel::PeopleLanguage());
  } catch (const std::runtime_error& e) {
    reports.Report("start-up", std::string("start-up: ") + e.what() + "; the window shows its texts in Chinese");
  }
  try {
    obrindel::Obrindel app(reports);
    return app.Run();
  } catch (const obrindel::Obrindel::StartupFailed&) {
    return EXIT_FAILURE;  // reported
  }
}
