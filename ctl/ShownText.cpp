#include "ctl/ShownText.h"

#include "net/EscapedText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace obrindel::ctl {
namespace {

bool StartsFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

// Whether `cell` is a formula's first character after any number of ': a cell the guard below
// wrote, or one that must get a ' so that reading it back takes off only that.
bool GuardedFormula(std::string_view cell) {
  const std::size_t quotes = cell.find_first_not_of('\'');
  return quotes != std::string_view::npos && quotes > 0 && StartsFormula(cell[quotes]);
}

// The caller keeps `c` at or below 0x10FFFF, the most four bytes are used for; 0x202E, for one,
// becomes E2 80 AE.
void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<unsigned> Hex(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops quietly at the first character that is no hex digit, so "1g" is refused only
  // by the check of `end`.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string doubled;
  doubled.reserve(text.size());
  for (const char c : text) {
    doubled += c;
    if (c == '\\') doubled += c;
  }
  // Escaping comes after the doubling, or the backslashes it adds would be doubled as well.
  return EscapeControls(doubled);
}

std::string NoFormula(std::string cell) {
  if (GuardedFormula(cell)) return "'" + cell;  // so that it reads back with its own ' still there
  if (cell.empty() || !StartsFormula(cell[0])) return cell;
  // Only a minus and digits pass as a number: -12 stays bare, while -1.5 and a lone - get the '.
  const bool number = cell.size() > 1 && cell[0] == '-' &&
                      std::all_of(cell.begin() + 1, cell.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  return number ? cell : "'" + cell;
}

std::string FromCell(std::string_view cell) {
  if (GuardedFormula(cell)) cell.remove_prefix(1);
  std::string text;
  text.reserve(cell.size());
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const std::string_view rest = cell.substr(i);
    // Tested before the escapes: in \\x01 the pair gives one backslash and x01 follows as plain
    // text.
    if (rest.starts_with("\\\\")) {
      text += '\\';
      ++i;
    } else if (rest.starts_with("\\x") && rest.size() >= 4 && Hex(rest.substr(2, 2))) {
      text += static_cast<char>(*Hex(rest.substr(2, 2)));
      i += 3;
    } else if (const std::size_t close = rest.find('}'); rest.starts_with("\\u{") && close != std::string_view::npos && close <= 9) {
      // `close` of at most 9 leaves room for six digits after the three characters of the opening.
      const std::optional<unsigned> c = Hex(rest.substr(3, close - 3));
      if (!c || *c > 0x10FFFF || !IsUnsafeToShow(*c)) {
        text += cell[i];
        continue;
      }
      AppendUtf8(text, *c);
      i += close;
    } else {
      text += cell[i];
    }
  }
  return text;
}

}  // namespace obrindel::ctl
