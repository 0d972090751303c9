#pragma once

#include <QLocale>
#include <QTranslator>

namespace obrindel {

// The languages the window speaks: Chinese, the language its texts are written in, and English,
// into which they are translated (app/obrindel_en.ts, ui/obrindel_ui_en.ts).
enum class WindowLanguage { kChinese, kEnglish };

// The language the window speaks on a desktop whose languages are `desktop`'s uiLanguages(), as
// Qt reads them (LANGUAGE's list first, then LC_ALL, LC_MESSAGES or LANG): the first of them that
// the window speaks, Chinese where none is chosen (the C or POSIX locale), and English where none
// is Chinese or English.
WindowLanguage LanguageOf(const QLocale& desktop);

// The window's texts in `language` for as long as this lives: made after the application object
// and before the window. Throws std::runtime_error when a translation cannot be loaded.
class WindowTranslation {
 public:
  explicit WindowTranslation(WindowLanguage language);
  WindowTranslation(const WindowTranslation&) = delete;
  WindowTranslation& operator=(const WindowTranslation&) = delete;
  ~WindowTranslation();

 private:
  // The translations are compiled into the program, one of each library's texts.
  QTranslator application;
  QTranslator controls;
  bool installed = false;
};

}  // namespace obrindel
