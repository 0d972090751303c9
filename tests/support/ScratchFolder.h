#pragma once

#include <filesystem>
#include <string>

namespace obrindel::testing {

// A folder of the test's own in the system's temporary folder, made empty with a name nobody else
// has and removed with all it holds when it goes: a test that writes its files here never meets
// another test's, of this program or of another run beside it.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::filesystem::path& Path() const { return path; }
  // The path of `name` in it.
  std::filesystem::path operator/(const std::string& name) const { return path / name; }

 private:
  std::filesystem::path path;
};

}  // namespace obrindel::testing
