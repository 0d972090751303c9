/*
 * Copies UTF-8 text one code point at a time, writing control, format and line-breaking
 * characters, and bytes that do not decode, as visible hex escapes.
 */
#include "app/EscapedText.h"

#include "net/Utf8.h"

#include <QChar>
#include <cstdio>

namespace obrindel {
namespace {

bool IsSafe(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:        // C0, DEL, C1
    case QChar::Other_Format:         // bidirectional controls, zero-width characters
    case QChar::Separator_Line:       // U+2028
    case QChar::Separator_Paragraph:  // U+2029
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const std::optional<char32_t> c = NextCodePoint(text, i);
    char escaped[16];
    if (!c) {
      // Without the cast, a signed char 0xff would print as \xffffffff. Stepping one byte lets
      // decoding resume at the next.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i++]));
      safe += escaped;
    } else if (!IsSafe(*c)) {
      std::snprintf(escaped, sizeof escaped, "\\u{%04x}", static_cast<unsigned>(*c));
      safe += escaped;
    } else {
      safe.append(text, start, i - start);
    }
  }
  return safe;
}

}  // namespace obrindel
