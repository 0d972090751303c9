#include "app/WindowLanguage.h"

#include <QCoreApplication>
#include <QString>
#include <stdexcept>

namespace obrindel {
namespace {

// Read on the GUI thread only, where translations are put in place and the window is made.
WindowLanguage spoken = WindowLanguage::kChinese;

}  // namespace

WindowTranslation::WindowTranslation(WindowLanguage language) {
  if (language == WindowLanguage::kChinese) return;  // the texts' own language
  for (auto [translator, file] :
       {std::pair{&application, ":/i18n/obrindel_en.qm"}, std::pair{&controls, ":/i18n/obrindel_window_en.qm"}}) {
    if (!translator->load(QString::fromLatin1(file))) {
      throw std::runtime_error(std::string("the window's English texts (") + file + ") could not be loaded");
    }
  }
  QCoreApplication::installTranslator(&application);
  QCoreApplication::installTranslator(&controls);
  installed = true;
  spoken = language;
}

WindowTranslation::~WindowTranslation() {
  if (!installed) return;
  QCoreApplication::removeTranslator(&controls);
  QCoreApplication::removeTranslator(&application);
  spoken = WindowLanguage::kChinese;
}

WindowLanguage WindowTranslation::Spoken() { return spoken; }

}  // namespace obrindel
