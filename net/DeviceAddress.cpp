#include "net/DeviceAddress.h"

#include <algorithm>
#include <cstdint>
#include <ranges>

namespace obrindel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A label that a resolver would take for part of a numeric address.
bool IsNumeric(std::string_view label) {
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return std::ranges::all_of(label.substr(2), IsHexDigit);
  }
  return std::ranges::all_of(label, IsDigit);
}

bool IsLabel(std::string_view label) {
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
         std::ranges::all_of(label, [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; });
}

}  // namespace

std::optional<asio::ip::address_v4> ParseDottedQuad(std::string_view text) {
  std::uint32_t address = 0;
  int parts = 0;
  for (const auto part : text | std::views::split('.')) {
    const std::string_view digits(part.begin(), part.end());
    if (++parts > 4 || digits.empty() || digits.size() > 3 || !std::ranges::all_of(digits, IsDigit)) return std::nullopt;
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
    address = (address << 8) | value;
  }
  if (parts != 4) return std::nullopt;
  return asio::ip::address_v4(address);
}

bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::string_view last;
  for (const auto part : text | std::views::split('.')) {
    last = std::string_view(part.begin(), part.end());
    if (!IsLabel(last)) return false;
  }
  return !IsNumeric(last);
}

}  // namespace obrindel
