#pragma once

#include "engine/Language.h"

#include <QTranslator>

namespace obrindel {

// The languages the window speaks: Chinese, the language its texts are written in, and English,
// into which they are translated (window/obrindel_en.ts). Which one follows the rule obrindelctl
// follows too (engine/Language.h: PeopleLanguage()).
using WindowLanguage = Language;

// The window's texts in `language` for as long as this lives: made after the application object
// and before the window. Throws std::runtime_error when a translation cannot be loaded.
class WindowTranslation {
 public:
  explicit WindowTranslation(WindowLanguage language);
  WindowTranslation(const WindowTranslation&) = delete;
  WindowTranslation& operator=(const WindowTranslation&) = delete;
  ~WindowTranslation();

  // The language of the translation in place now: Chinese while none is. The window's rules
  // speak it too.
  static WindowLanguage Spoken();

 private:
  QTranslator english;  // compiled into the program
  bool installed = false;
};

}  // namespace obrindel
