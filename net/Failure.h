#pragma once

#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace obrindel {

// Writes one line on standard error naming the unit of work and what failed.
inline void ReportFailure(std::string_view unit, std::string_view what) {
  // One write per line, so that reports from different threads do not interleave.
  std::cerr << ("obrindel: " + std::string(unit) + ": " + std::string(what) + "\n") << std::flush;
}

// The catch-all of one unit of work: a failure abandons the rest of it and is reported. `unit`
// names it: text, or a function that makes the text, called only when there is a failure to report.
template <typename Unit, typename Work>
void RunUnitOfWork(const Unit& unit, Work&& work) noexcept {
  const auto name = [&]() -> std::string {
    if constexpr (std::is_invocable_v<const Unit&>) {
      return unit();
    } else {
      return std::string(unit);
    }
  };
  try {
    work();
  } catch (const std::exception& e) {
    ReportFailure(name(), e.what());
  } catch (...) {
    ReportFailure(name(), "unknown failure");
  }
}

}  // namespace obrindel
