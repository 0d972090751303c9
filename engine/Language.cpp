#include "engine/Language.h"

#include "engine/SystemLanguage.h"

#include <string>

namespace obrindel {
namespace {

bool IsChosen(std::string_view locale) { return !locale.empty() && locale != "C" && locale != "POSIX" && !locale.starts_with("C."); }

}  // namespace

Language LanguageOf(std::string_view language, std::string_view all, std::string_view messages, std::string_view lang) {
  // As the toolkit reads the desktop's languages for the window: LANGUAGE's list where it is set,
  // else the one locale that is.
  std::string_view list = !language.empty() ? language : !all.empty() ? all : !messages.empty() ? messages : lang;
  for (;;) {
    const std::size_t colon = list.find(':');
    const std::string_view locale = list.substr(0, colon);
    if (!IsChosen(locale) || locale.starts_with("zh")) return Language::kChinese;
    if (locale.starts_with("en")) return Language::kEnglish;
    if (colon == std::string_view::npos) return Language::kEnglish;  // none that it speaks
    list.remove_prefix(colon + 1);
  }
}

Language PeopleLanguage() {
  const SystemLanguage system = ReadSystemLanguage();
  return LanguageOf(system.language, system.all, system.messages, system.lang);
}

}  // namespace obrindel
