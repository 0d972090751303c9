/*
 * Reads the four locale variables from the environment; one that is unset gives "", just as an
 * empty one does.
 */
#include "engine/SystemLanguage.h"

#include <cstdlib>

namespace obrindel {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

SystemLanguage ReadSystemLanguage() { return {Variable("LANGUAGE"), Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG")}; }

}  // namespace obrindel
