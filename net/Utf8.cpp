#include "net/Utf8.h"

#include <array>

namespace obrindel {

std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead < 0x80) {
    length = 1;
    codePoint = lead;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    codePoint = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    codePoint = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    // Six bits per continuation byte: e4 b8 ad gives 0x4, 0x138, then 0x4e2d.
    codePoint = (codePoint << 6) | (next & 0x3f);
  }
  // Indexed by length: e0 80 80 decodes to 0, below 0x800, so it is overlong.
  static constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
    return std::nullopt;
  }
  i += length;
  return codePoint;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!NextCodePoint(text, i)) return false;
  }
  return true;
}

}  // namespace obrindel
