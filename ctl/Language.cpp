#include "ctl/Language.h"

#include "ctl/SystemLanguage.h"

#include <string>

namespace obrindel::ctl {
namespace {

bool IsChosen(std::string_view locale) { return !locale.empty() && locale != "C" && locale != "POSIX" && !locale.starts_with("C."); }

}  // namespace

Language LanguageOf(std::string_view language, std::string_view all, std::string_view messages, std::string_view lang) {
  std::string_view locale = !all.empty() ? all : !messages.empty() ? messages : lang;
  // A list of languages counts only where a locale is chosen, as gettext has it.
  if (IsChosen(locale) && !language.empty()) locale = language.substr(0, language.find(':'));
  if (!IsChosen(locale) || locale.starts_with("zh")) return Language::kChinese;
  return Language::kEnglish;
}

Language PeopleLanguage() {
  const SystemLanguage system = ReadSystemLanguage();
  return LanguageOf(system.language, system.all, system.messages, system.lang);
}

}  // namespace obrindel::ctl
