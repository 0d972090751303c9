#pragma once

// The progress line on a terminal: "obrindelctl: 1200/10000 done, 3 failed, 850/s".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace obrindel::ctl {

// Work of fewer device lines than this is over too soon for a progress line to help.
inline constexpr std::size_t kProgressFrom = 10;
// How often results are written out and the line is redrawn.
inline constexpr std::chrono::milliseconds kProgressPeriod{100};

std::string ProgressText(std::size_t done, std::size_t total, std::size_t failed, std::chrono::steady_clock::duration elapsed);

// A search's that goes to given addresses: "obrindelctl: searching 1,200/65,534 addresses, 35
// answers (round 2 of 3)", and once every round has gone, "...; waiting for answers".
std::string SearchProgressText(int round, int rounds, std::uint64_t sent, std::uint64_t addresses, bool waiting, std::size_t answers);

}  // namespace obrindel::ctl
