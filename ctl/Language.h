#pragma once

// The language of the words obrindelctl writes for people, as the window chooses its own: Chinese
// under a Chinese locale and where none is chosen (C, POSIX), English for any other. What programs
// read (JSON, CSV, exit statuses) is the same in every language.

#include <string_view>

namespace obrindel::ctl {

enum class Language { kChinese, kEnglish };

// From the locale's names as the window reads them: the first language it speaks (Chinese, the
// C locale, or English) of LANGUAGE's list, or where that is not set, of the first that is of
// LC_ALL, LC_MESSAGES and LANG; English where none is one it speaks.
Language LanguageOf(std::string_view language, std::string_view all, std::string_view messages, std::string_view lang);

// This process's, from its environment (and, where the environment names none, the system's).
Language PeopleLanguage();

}  // namespace obrindel::ctl
