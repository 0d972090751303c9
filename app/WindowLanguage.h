#pragma once

#include "engine/Language.h"

#include <QTranslator>

namespace obrindel {

// The languages the window speaks: Chinese, the language its texts are written in, and English,
// into which they are translated (app/obrindel_en.ts, window/obrindel_window_en.ts). Which one
// follows the rule obrindelctl follows too (engine/Language.h: PeopleLanguage()).
using WindowLanguage = Language;

// The window's texts in `language` for as long as this lives: made after the application object
// and before the window. Throws std::runtime_error when a translation cannot be loaded.
class WindowTranslation {
 public:
  explicit WindowTranslation(WindowLanguage language);
  WindowTranslation(const WindowTranslation&) = delete;
  WindowTranslation& operator=(const WindowTranslation&) = delete;
  ~WindowTranslation();

  // The language of the translation in place now: Chinese while none is.
  static WindowLanguage Spoken();

 private:
  // The translations are compiled into the program, one of each library's texts.
  QTranslator application;
  QTranslator controls;
  bool installed = false;
};

}  // namespace obrindel
