#pragma once

// The language of the words obrindelctl writes for people, as the window chooses its own: Chinese
// under a Chinese locale and where none is chosen (C, POSIX), English for any other. What programs
// read (JSON, CSV, exit statuses) is the same in every language.

#include <string_view>

namespace obrindel::ctl {

enum class Language { kChinese, kEnglish };

// From the locale's names, the first that is set of: LANGUAGE's first entry (which counts only
// where a locale is chosen), LC_ALL, LC_MESSAGES, LANG.
Language LanguageOf(std::string_view language, std::string_view all, std::string_view messages, std::string_view lang);

// This process's, from its environment (and, where the environment names none, the system's).
Language PeopleLanguage();

}  // namespace obrindel::ctl
