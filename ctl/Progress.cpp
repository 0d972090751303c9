#include "ctl/Progress.h"

#include <cmath>

namespace obrindel::ctl {

std::string ProgressText(std::size_t done, std::size_t total, std::size_t failed, std::chrono::steady_clock::duration elapsed) {
  std::string text = "obrindelctl: " + std::to_string(done) + "/" + std::to_string(total) + " done";
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds >= 0.5) text += ", " + std::to_string(std::llround(static_cast<double>(done) / seconds)) + "/s";
  return text;
}

}  // namespace obrindel::ctl
