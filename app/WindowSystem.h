#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <string>

namespace obrindel {

// What the window needs of the window system before it has one: Qt's application object opens
// the display as it is made, and ends the program with an abort where it finds none.

// Adds the options that Qt's application object takes out of the arguments for itself (its own,
// the X11 platform's and the widgets'), hidden from the help, so that `parser` refuses any other
// before a display is needed. Single-dash words are read as long options, as Qt reads them.
void AddQtOptions(QCommandLineParser& parser);

// The report, without the program's name, for when Qt opens no display: the display that
// `arguments` and the environment ask for, in the order Qt tries them, and what to do.
std::string NoDisplayReport(const QStringList& arguments);

}  // namespace obrindel
