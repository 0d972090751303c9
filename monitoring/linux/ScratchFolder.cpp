#include "monitoring/ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace obrindel::monitoring {

ScratchFolder::ScratchFolder() {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/check_obrindel-XXXXXX";
  // mkdtemp makes it for its user alone (0700), under a name nobody could take first.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "no scratch folder in " + pattern.substr(0, pattern.rfind('/')));
  }
  path = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace obrindel::monitoring
