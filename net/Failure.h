#pragma once

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace obrindel {

// Writes one line on standard error naming the unit of work and what failed.
inline void ReportFailure(std::string_view unit, std::string_view what) {
  // One write per line, so that reports from different threads do not interleave.
  std::cerr << ("obrindel: " + std::string(unit) + ": " + std::string(what) + "\n") << std::flush;
}

// The catch-all of one unit of work: a failure abandons the rest of it and is reported.
template <typename Work>
void RunUnitOfWork(std::string_view unit, Work&& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    ReportFailure(unit, e.what());
  } catch (...) {
    ReportFailure(unit, "unknown failure");
  }
}

}  // namespace obrindel
