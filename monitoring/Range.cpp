/*
 * Reads a threshold's text into two optional ends and a flag, and tests values against them.
 * ParseRange takes off the "@", splits at the colon and has Number check each end strictly; Alerts
 * then treats a missing end as unbounded.
 */
#include "monitoring/Range.h"

#include <charconv>
#include <cmath>

namespace obrindel::monitoring {
namespace {

// A decimal number: an optional minus, digits with an optional fraction. No plus, exponent,
// "inf" or "nan", which from_chars would take too.
std::optional<double> Number(std::string_view text) {
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  const auto allDigits = [](std::string_view part) { return part.find_first_not_of("0123456789") == std::string_view::npos; };
  // "5." and ".5" pass, while "." and "-" have no digit and do not. A second point lands in the
  // fraction and fails the digit test.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool Range::Alerts(double value) const {
  const bool inside = (!low || value >= *low) && (!high || value <= *high);
  return alertInside ? inside : !inside;
}

std::optional<Range> ParseRange(std::string_view text) {
  Range range;
  // Kept before the "@" is taken off, so the text shows the range as given.
  range.text = std::string(text);
  if (text.starts_with('@')) {
    range.alertInside = true;
    text.remove_prefix(1);
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    // "10" becomes 0 to 10. A lone "-5" gives an end below the start 0 and is refused at the last
    // check.
    range.low = 0;
    range.high = Number(text);
    if (!range.high) return std::nullopt;
  } else {
    const std::string_view start = text.substr(0, colon);
    const std::string_view end = text.substr(colon + 1);
    if (start == "~") {
      range.low.reset();
    } else if (start.empty()) {
      range.low = 0;  // ":10" is "0:10", as plugins read it
    } else if (!(range.low = Number(start))) {
      return std::nullopt;
    }
    if (!end.empty() && !(range.high = Number(end))) return std::nullopt;
    if ((start == "~" || start.empty()) && end.empty()) return std::nullopt;  // "~:" and ":" bound nothing
  }
  // Equal ends are allowed: "0" is the range 0 to 0, which alerts on any other value.
  if (range.low && range.high && *range.low > *range.high) return std::nullopt;
  return range;
}

}  // namespace obrindel::monitoring
