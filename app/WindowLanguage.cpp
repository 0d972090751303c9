#include "app/WindowLanguage.h"

#include <QCoreApplication>
#include <QString>
#include <stdexcept>

namespace obrindel {
namespace {

constexpr char kEnglishTexts[] = ":/i18n/obrindel_en.qm";

// Read and written on the GUI thread only, where translations are put in place and the window is
// made.
WindowLanguage spoken = WindowLanguage::kChinese;

}  // namespace

WindowTranslation::WindowTranslation(WindowLanguage language) {
  if (language == WindowLanguage::kChinese) return;  // the texts' own language
  if (!english.load(QString::fromLatin1(kEnglishTexts))) {
    throw std::runtime_error(std::string("the window's English texts (") + kEnglishTexts + ") could not be loaded");
  }
  QCoreApplication::installTranslator(&english);
  installed = true;
  spoken = language;
}

WindowTranslation::~WindowTranslation() {
  if (!installed) return;
  QCoreApplication::removeTranslator(&english);
  spoken = WindowLanguage::kChinese;
}

WindowLanguage WindowTranslation::Spoken() { return spoken; }

}  // namespace obrindel
