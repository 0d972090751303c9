#pragma once

#include "engine/Reporter.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace obrindel {

namespace detail {

// The catch-all of one unit of work: a failure abandons the rest of it and is reported as
// "<unit><where()>: <what failed>". where() adds to the unit's name, for instance the datagram's
// sender, and is called only for a report that is written. kind(what) names the failure for the
// reporter's coalescing.
template <typename Kind, typename Work, typename Where>
void RunCatching(Reporter& reports, std::string_view unit, Kind&& kind, Work&& work, Where&& where) noexcept {
  const auto report = [&](std::string_view what) {
    reports.Report(kind(what), [&] { return std::string(unit) + where() + ": " + std::string(what); });
  };
  try {
    work();
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown failure");
  }
}

}  // namespace detail

// A unit of work that the user starts (a button, a pick from a list, the end of a search), or
// that runs once (start-up): such failures come at a person's pace, and each different one is
// written.
template <typename Work>
void RunUnitOfWork(Reporter& reports, std::string_view unit, Work&& work) noexcept {
  detail::RunCatching(
      reports, unit, [&](std::string_view what) { return std::string(unit) + ": " + std::string(what); },
      std::forward<Work>(work), [] { return std::string(); });
}

// A unit of work that a datagram starts: anyone on the network sends them at any rate, so all
// failures of the unit are one kind, whatever each says.
template <typename Work, typename Where>
void RunDatagramUnit(Reporter& reports, std::string_view unit, Work&& work, Where&& where) noexcept {
  detail::RunCatching(
      reports, unit, [&](std::string_view) { return std::string(unit) + ": failed"; }, std::forward<Work>(work),
      std::forward<Where>(where));
}

}  // namespace obrindel
