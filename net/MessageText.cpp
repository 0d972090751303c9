#include "net/MessageText.h"

#include "net/EscapedText.h"

namespace obrindel {

std::string Grouped(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Quoted(std::string_view text) {
  // Appended, not added up from a literal: GCC 12 warns wrongly of overlapping copies for that.
  std::string quoted = "\"";
  quoted.append(EscapeControls(text)).append("\"");
  return quoted;
}

}  // namespace obrindel
