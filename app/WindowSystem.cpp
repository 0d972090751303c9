/*
 * Registers Qt's own options with a command-line parser and words the report for a start that
 * finds no display. The report repeats Qt's choice of platforms from the arguments and the
 * environment, turns each platform into the place it would open, and joins these with a reason and
 * advice. Nothing here connects to a display, so both can run before the application object is
 * made.
 */
#include "app/WindowSystem.h"

#include <QCommandLineOption>
#include <QString>
#include <QtGlobal>

namespace obrindel {
namespace {

// With an empty valueName the option is a plain flag; with a name the parser expects a value.
QCommandLineOption Hidden(const QString& name, const QString& valueName = {}) {
  QCommandLineOption option(name, QString(), valueName);
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  return option;
}

// The value of the last `-name VALUE`, `--name VALUE` or `-name=VALUE` in `arguments`, as Qt
// reads its own options; empty when there is none.
QString LastValueOf(const QStringList& arguments, const QString& name) {
  QString value;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    QString argument = arguments[i];
    // Drops one dash, so that `--display` and `-display` meet the same comparisons below.
    if (argument.startsWith(QStringLiteral("--"))) argument.remove(0, 1);
    if (argument == QLatin1Char('-') + name && i + 1 < arguments.size()) {
      // Steps over the value, so that it is not read as an option in its turn; a name that ends
      // the list has no value and is passed over.
      value = arguments[++i];
    } else if (argument.startsWith(QLatin1Char('-') + name + QLatin1Char('='))) {
      // The 2 is for the dash and the equals sign: `-platform=xcb` loses 8 + 2 characters and
      // leaves `xcb`.
      value = argument.mid(name.size() + 2);
    }
  }
  return value;
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

void AddQtOptions(QCommandLineParser& parser) {
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // These take a value. Without a value name the parser would count the `xcb` of `-platform xcb`
  // as a positional argument, which main() refuses.
  for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
                           "qwindowtitle", "session", "style", "stylesheet", "qmljsdebugger", "display", "name", "visual",
                           "geometry", "icon", "title"}) {
    parser.addOption(Hidden(QString::fromLatin1(name), QStringLiteral("value")));
  }
  for (const char* name : {"reverse", "testability", "widgetcount", "nograb", "dograb"}) {
    parser.addOption(Hidden(QString::fromLatin1(name)));
  }
}

std::string NoDisplayReport(const QStringList& arguments) {
  // The platforms Qt tries, as Qt 6 picks them on Linux: those named by -platform or
  // QT_QPA_PLATFORM, else Wayland's in a Wayland session, and X11's.
  QString named = LastValueOf(arguments, QStringLiteral("platform"));
  if (named.isEmpty()) named = qEnvironmentVariable("QT_QPA_PLATFORM");
  QStringList platforms;
  // What follows a colon is parameters for the platform plugin: `wayland;xcb:a=b` gives `wayland`
  // and `xcb`.
  for (const QString& platform : named.split(QLatin1Char(';'), Qt::SkipEmptyParts)) platforms << platform.section(QLatin1Char(':'), 0, 0);
  if (platforms.isEmpty()) {
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")) {
      platforms << QStringLiteral("wayland");
    }
    platforms << QStringLiteral("xcb");
  }

  QStringList places;
  bool otherPlatform = false;
  for (const QString& platform : platforms) {
    if (platform == QStringLiteral("xcb")) {
      QString display = LastValueOf(arguments, QStringLiteral("display"));
      if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
      places << (display.isEmpty() ? QStringLiteral("an X display (DISPLAY is not set)")
                                   : QStringLiteral("the display ") + Quoted(display));
    } else if (platform.startsWith(QStringLiteral("wayland"))) {
      const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
      // wayland-0 is the name Wayland's client library falls back on when WAYLAND_DISPLAY is
      // unset.
      places << QStringLiteral("the Wayland display ") + Quoted(display.isEmpty() ? QStringLiteral("wayland-0") : display);
    } else {
      places << QStringLiteral("a window on Qt's platform ") + Quoted(platform);
      // One platform of another kind is enough to change the reason given below, since talk of an
      // X server or compositor would not fit it.
      otherPlatform = true;
    }
  }
  const QString whatToDo = QStringLiteral(
      "start obrindel in a desktop session, or with DISPLAY (or WAYLAND_DISPLAY) naming a display that runs; "
      "obrindelctl does the same work without one");
  // True only when X11 was the sole platform and had no display name. The text must stay the same
  // as the one put into `places` above, or this shorter report is never chosen.
  if (places == QStringList{QStringLiteral("an X display (DISPLAY is not set)")}) {
    return (QStringLiteral("no display to open the window on: DISPLAY is not set; ") + whatToDo).toStdString();
  }
  const QString why = otherPlatform ? QStringLiteral("Qt could not start it")
                                    : QStringLiteral("no X server or Wayland compositor there lets this program in");
  return (QStringLiteral("cannot open ") + places.join(QStringLiteral(" nor ")) + QStringLiteral(": ") + why +
          QStringLiteral("; ") + whatToDo)
      .toStdString();
}

}  // namespace obrindel
