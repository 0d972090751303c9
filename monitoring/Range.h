#pragma once

// A threshold as monitoring plugins take them: "10" (0 to 10), "10:" (10 or more), "~:10" (at most
// 10), "10:20", each alerting on a value outside it, and with "@" before it on a value inside.

#include <optional>
#include <string>
#include <string_view>

namespace obrindel::monitoring {

struct Range {
  std::optional<double> low;   // none: no lower end (~)
  std::optional<double> high;  // none: no upper end
  bool alertInside = false;    // "@"
  std::string text;            // as given, for the performance data

  // Whether `value` raises this threshold's alert: outside the range, or inside it with "@". Both
  // ends belong to the range.
  bool Alerts(double value) const;
};

// The range `text` gives, or none when it is not one; a start above the end is none either.
std::optional<Range> ParseRange(std::string_view text);

}  // namespace obrindel::monitoring
