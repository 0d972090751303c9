#pragma once

// Where this system keeps the language its user reads: the locale's environment variables, and on
// Windows the user's language where the environment names none.

#include <string>

namespace obrindel {

struct SystemLanguage {
  std::string language;  // LANGUAGE
  std::string all;       // LC_ALL
  std::string messages;  // LC_MESSAGES
  std::string lang;      // LANG
};

SystemLanguage ReadSystemLanguage();

}  // namespace obrindel
