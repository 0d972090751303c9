#include "engine/SystemLanguage.h"

#include <cstdlib>
#include <windows.h>

namespace obrindel {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The user's language as Windows names it ("zh-CN", "en-US").
std::string UserLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  std::string text;
  for (int i = 0; i + 1 < length; ++i) text += static_cast<char>(name[i] < 0x80 ? name[i] : '?');
  return text;
}

}  // namespace

SystemLanguage ReadSystemLanguage() {
  SystemLanguage language{Variable("LANGUAGE"), Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG")};
  // A console user sets no locale's variables: the user's own language says it.
  if (language.all.empty() && language.messages.empty() && language.lang.empty()) language.lang = UserLanguage();
  return language;
}

}  // namespace obrindel
