#pragma once

#include <span>
#include <string_view>

namespace obrindel {

// One text of the window's .ts files with its English translation, all UTF-8.
struct TranslatedText {
  std::string_view context;
  std::string_view source;
  std::string_view translation;
};

// Every text the .ts files translate, as the build reads them (window/TranslationTable.cmake).
std::span<const TranslatedText> EnglishTexts();

}  // namespace obrindel
