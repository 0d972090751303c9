#include "ctl/TextWidth.h"

#include "net/Utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace obrindel::ctl {
namespace {

using Range = std::pair<char32_t, char32_t>;

// The wide and full-width blocks of Unicode's East Asian Width, coarsely.
constexpr std::array<Range, 16> kWide = {{
    {0x1100, 0x115f}, {0x2e80, 0x303e}, {0x3041, 0x33ff}, {0x3400, 0x4dbf}, {0x4e00, 0x9fff}, {0xa000, 0xa4cf},
    {0xac00, 0xd7a3}, {0xf900, 0xfaff}, {0xfe30, 0xfe4f}, {0xff00, 0xff60}, {0xffe0, 0xffe6}, {0x1f300, 0x1f64f},
    {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd}, {0x3000, 0x3000},
}};

// Combining marks, which share the column of the character before them.
constexpr std::array<Range, 5> kCombining = {{
    {0x0300, 0x036f}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x20d0, 0x20ff}, {0xfe20, 0xfe2f},
}};

template <std::size_t N>
bool In(const std::array<Range, N>& ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const Range& range) { return c >= range.first && c <= range.second; });
}

}  // namespace

std::size_t ColumnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const auto c = NextCodePoint(text, i);
    if (!c) {
      i = at + 1;  // a byte that is no character shows as one column, if at all
      ++columns;
      continue;
    }
    if (In(kCombining, *c)) continue;
    columns += In(kWide, *c) ? 2 : 1;
  }
  return columns;
}

}  // namespace obrindel::ctl
