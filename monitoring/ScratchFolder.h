#pragma once

// A folder of the run's own, which only its user may enter, removed with everything in it at the
// end: where obrindelctl writes its summary.

#include <filesystem>

namespace obrindel::monitoring {

class ScratchFolder {
 public:
  // Makes it in TMPDIR, else in /tmp; throws std::system_error when it cannot.
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::filesystem::path& Path() const { return path; }

 private:
  std::filesystem::path path;
};

}  // namespace obrindel::monitoring
