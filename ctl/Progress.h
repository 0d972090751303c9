#pragma once

// The progress line on a terminal: "obrindelctl: 1200/10000 done, 3 failed, 850/s".

#include <chrono>
#include <cstddef>
#include <string>

namespace obrindel::ctl {

// Work of fewer device lines than this is over too soon for a progress line to help.
inline constexpr std::size_t kProgressFrom = 10;
// How often results are written out and the line is redrawn.
inline constexpr std::chrono::milliseconds kProgressPeriod{100};

std::string ProgressText(std::size_t done, std::size_t total, std::size_t failed, std::chrono::steady_clock::duration elapsed);

}  // namespace obrindel::ctl
