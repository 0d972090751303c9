#include "net/DeviceAddress.h"

#include "net/LocalInterfaces.h"
#include "net/Utf8.h"

#include <algorithm>
#include <string>
#include <cstdint>
#include <vector>

namespace obrindel {
namespace {

// The parts of `text` between dots, empty ones included.
std::vector<std::string_view> SplitAtDots(std::string_view text) {
  // There is at least one part, even for empty text, so callers may use back(). "a..b" gives "a",
  // "" and "b", and a trailing dot gives an empty last part, which both parsers refuse. The parts
  // view `text` and live no longer than it does.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

template <typename Predicate>
bool AllOf(std::string_view text, Predicate predicate) {
  return std::all_of(text.begin(), text.end(), predicate);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A label that a resolver would take for part of a numeric address.
bool IsNumeric(std::string_view label) {
  // A bare "0x" counts as numeric too, since AllOf() holds for an empty rest.
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return AllOf(label.substr(2), IsHexDigit);
  }
  return AllOf(label, IsDigit);
}

bool IsLabel(std::string_view label) {
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
         AllOf(label, [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; });
}

// Why `card`, the text after "%", names no card any system could have, or nothing when it may: a
// card's name is shown and typed, so it is text without control characters, and one "%" ends the
// address.
std::optional<std::string> WhyNoCardName(std::string_view card) {
  if (card.empty()) return std::string("no card named after \"%\"");
  if (card.size() > kMaxCardNameBytes) return "a card's name is at most " + std::to_string(kMaxCardNameBytes) + " bytes long";
  for (std::size_t i = 0; i < card.size();) {
    const std::optional<char32_t> c = NextCodePoint(card, i);
    if (!c) return std::string("the card's name is not UTF-8 text");
    if (*c < 0x20 || (*c >= 0x7f && *c < 0xa0)) return std::string("the card's name holds a control character");
    if (*c == '%') return std::string("a device names one card, after one \"%\"");
  }
  return std::nullopt;
}

// What `text`, a device without a card, names; `given` is the whole text, for messages.
DeviceText ReadDeviceWithoutCard(std::string_view text, const std::string& given) {
  if (text.empty()) return {DeviceText::Kind::kRefused, {}, given.empty() ? "no device address given" : "no device address before \"%\"", given};
  if (const auto address = ParseDottedQuad(text)) {
    if (auto problem = WhyNotOneHost(*address)) {
      return {DeviceText::Kind::kRefused, {}, given + ": " + std::move(*problem), given};
    }
    return {DeviceText::Kind::kAddress, address->to_uint(), {}, given};
  }
  if (IsHostName(text)) return {DeviceText::Kind::kName, {}, {}, given};
  // Named as given, its card too: the text before "%" alone would not be found where it was typed.
  // Appended, not added up from a literal: GCC 12 warns wrongly of overlapping copies for that.
  std::string problem = "\"";
  problem.append(given).append(given.size() > text.size() ? "\": the text before \"%\"" : "\"");
  problem.append(" is neither an IPv4 address in dotted decimal nor a host name");
  return {DeviceText::Kind::kRefused, {}, std::move(problem), given};
}

}  // namespace

std::optional<asio::ip::address_v4> ParseDottedQuad(std::string_view text) {
  // In one pass, with nothing allocated: a device list gives a million of them.
  std::uint32_t address = 0;
  std::size_t at = 0;
  for (int part = 1;; ++part) {
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && at - start < 3 && IsDigit(text[at])) value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    const std::size_t digits = at - start;
    if (digits == 0 || (digits > 1 && text[start] == '0') || value > 255) return std::nullopt;
    address = (address << 8) | value;
    if (part == 4) return at == text.size() ? std::optional(asio::ip::address_v4(address)) : std::nullopt;
    if (at == text.size() || text[at] != '.') return std::nullopt;
    ++at;
  }
}

bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  const std::vector<std::string_view> labels = SplitAtDots(text);
  return std::all_of(labels.begin(), labels.end(), IsLabel) && !IsNumeric(labels.back());
}

std::optional<std::string> WhyNotOneHost(const asio::ip::address_v4& address) {
  const std::uint32_t value = address.to_uint();
  // Tested before the reserved range, which contains it and would give the less exact reason.
  if (value == 0xffffffff) return "the limited broadcast address reaches every device on a network";
  if (address.is_multicast()) return "a multicast address reaches a group of devices";
  if ((value >> 28) == 0xf) return "a reserved address (240.0.0.0/4) is no device's";
  if ((value >> 24) == 0) return "an address in 0.0.0.0/8 means this host or this network, no device";
  return std::nullopt;
}

DeviceText ReadDeviceText(std::string_view text) {
  const std::string given(text);
  const std::size_t percent = text.find('%');
  DeviceText device = ReadDeviceWithoutCard(text.substr(0, percent), given);
  if (percent == std::string_view::npos || device.kind == DeviceText::Kind::kRefused) return device;
  if (device.kind == DeviceText::Kind::kName) {
    return {DeviceText::Kind::kRefused, {}, given + ": a card follows an IPv4 address in dotted decimal, not a host name", given};
  }
  const std::string_view card = text.substr(percent + 1);
  if (auto problem = WhyNoCardName(card)) return {DeviceText::Kind::kRefused, {}, given + ": " + std::move(*problem), given};
  device.card = card;
  const std::optional<unsigned> index = CardIndex(device.card);
  if (!index) {
    return {DeviceText::Kind::kRefused, {}, given + ": this host has no card named \"" + device.card + "\"", given};
  }
  if (IsLoopbackCard(device.card)) {
    return {DeviceText::Kind::kRefused, {}, given + ": \"" + device.card + "\" is this host's loopback card, which reaches no device", given};
  }
  device.cardIndex = *index;
  return device;
}

std::string DeviceName(std::string_view address, std::string_view card) {
  std::string name(address);
  if (!card.empty()) name.append("%").append(card);
  return name;
}

std::string AddressText(std::uint32_t address) {
  // Room for the longest text, 15 characters; no terminator is needed, as the string is built from
  // the range.
  char text[16];
  char* at = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned part = (address >> shift) & 0xff;
    if (part >= 100) *at++ = static_cast<char>('0' + part / 100);
    // Tested on the whole part, not on the tens digit, so that 105 keeps its middle zero.
    if (part >= 10) *at++ = static_cast<char>('0' + part / 10 % 10);
    *at++ = static_cast<char>('0' + part % 10);
    if (shift > 0) *at++ = '.';
  }
  return std::string(text, at);
}

}  // namespace obrindel
