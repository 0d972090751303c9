/*
 * Makes a uniquely named temporary folder and removes it with its contents afterwards.
 */
#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace obrindel::testing {

ScratchFolder::ScratchFolder() {
  std::string folder = (std::filesystem::temp_directory_path() / "obrindel-test-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no scratch folder in " + folder);
  path = folder;
}

ScratchFolder::~ScratchFolder() {
  // Takes a removal failure, which would otherwise be thrown out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace obrindel::testing
