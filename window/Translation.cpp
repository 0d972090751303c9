#include "window/Translation.h"

#include "window/TranslationTable.h"

#include <algorithm>

namespace obrindel {

std::string_view Translated(Language language, std::string_view context, std::string_view source) {
  if (language != Language::kEnglish) return source;
  const std::span<const TranslatedText> texts = EnglishTexts();
  const auto found = std::find_if(texts.begin(), texts.end(), [&](const TranslatedText& entry) {
    return entry.context == context && entry.source == source;
  });
  return found == texts.end() ? source : found->translation;
}

}  // namespace obrindel
