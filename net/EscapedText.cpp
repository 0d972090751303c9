#include "net/EscapedText.h"

#include "net/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace obrindel {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Unicode 14's control characters (Cc), format characters (Cf: the bidirectional controls and the
// invisible ones) and line and paragraph separators (Zl, Zp), in order. A test holds this table
// against the toolkit's own character data.
constexpr std::array<Range, 23> kUnsafe = {{
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
}};

}  // namespace

bool IsUnsafeToShow(char32_t c) {
  const auto range = std::upper_bound(kUnsafe.begin(), kUnsafe.end(), c, [](char32_t value, const Range& r) { return value < r.first; });
  return range != kUnsafe.begin() && c <= std::prev(range)->last;
}

std::string EscapeControls(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const std::optional<char32_t> c = NextCodePoint(text, i);
    char escaped[16];
    if (!c) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i++]));
      safe += escaped;
    } else if (IsUnsafeToShow(*c)) {
      std::snprintf(escaped, sizeof escaped, "\\u{%04x}", static_cast<unsigned>(*c));
      safe += escaped;
    } else {
      safe.append(text, start, i - start);
    }
  }
  return safe;
}

}  // namespace obrindel
