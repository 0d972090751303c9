#pragma once

// The language the programs speak to people, the window and obrindelctl alike: Chinese under a
// Chinese locale and where none is chosen (C, POSIX), English for any other. What programs read
// (JSON, CSV, exit statuses) is the same in every language.

#include <string_view>

namespace obrindel {

enum class Language { kChinese, kEnglish };

// From the locale's names, as desktops read them: the first language spoken (Chinese, the C
// locale, or English) of LANGUAGE's list, or where that is not set, of the first that is set of
// LC_ALL, LC_MESSAGES and LANG; English where none is one spoken.
Language LanguageOf(std::string_view language, std::string_view all, std::string_view messages, std::string_view lang);

// This process's, from its environment (and, where the environment names none, the system's).
Language PeopleLanguage();

}  // namespace obrindel
