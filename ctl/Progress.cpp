/*
 * Builds the texts of the progress line from plain counts, without keeping state or writing
 * anything, so the caller decides when to redraw.
 */
#include "ctl/Progress.h"

#include "ctl/InputLines.h"

#include <cmath>

namespace obrindel::ctl {

std::string ProgressText(std::size_t done, std::size_t total, std::size_t failed, std::chrono::steady_clock::duration elapsed) {
  std::string text = "obrindelctl: " + Grouped(done) + "/" + Grouped(total) + " done";
  if (failed > 0) text += ", " + Grouped(failed) + " failed";
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // A rate over a very short time would jump about or divide by zero, so it appears from half a
  // second on: 1,200 done in 1.5 s gives 800/s.
  if (seconds >= 0.5) text += ", " + std::to_string(std::llround(static_cast<double>(done) / seconds)) + "/s";
  return text;
}

std::string SearchProgressText(int round, int rounds, std::uint64_t sent, std::uint64_t addresses, bool waiting, std::size_t answers) {
  std::string text = "obrindelctl: ";
  // Once waiting, the text gives the total alone; `sent` and the round no longer matter and are
  // left out.
  text += waiting ? Grouped(addresses) + " addresses searched" : "searching " + Grouped(sent) + "/" + Grouped(addresses) + " addresses";
  text += ", " + Grouped(answers) + (answers == 1 ? " answer" : " answers");
  if (rounds > 1 && !waiting) text += " (round " + std::to_string(round) + " of " + std::to_string(rounds) + ")";
  if (waiting) text += "; waiting for answers";
  return text;
}

}  // namespace obrindel::ctl
