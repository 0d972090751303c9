#include "net/PlainJson.h"

#include "net/MemberNames.h"
#include "net/Utf8.h"

#include <cstdint>
#include <cstring>

namespace obrindel {
namespace {

// Bounds the recursion and so the stack it uses. The outermost container has depth 1: 32 nested
// arrays pass, a 33rd is refused.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxDigits = 18;  // any such number fits a long long

class Walk {
 public:
  Walk(std::string_view text, JsonEvents& events) : text(text), events(events) {}

  bool Whole() {
    SkipSpace();
    if (!Value(0)) return false;
    SkipSpace();
    // Text left after the value fails the walk, as in "1 2", although the event for 1 has been
    // sent.
    return at == text.size();
  }

 private:
  void SkipSpace() {
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c > ' ' || (c != ' ' && c != '\n' && c != '\r' && c != '\t')) return;
    }
  }

  bool Take(char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }

  bool Value(int depth) {
    if (at >= text.size()) return false;
    switch (text[at]) {
      case '{':
        return Object(depth + 1);
      case '[':
        return Array(depth + 1);
      case '"': {
        std::string_view value;
        return String(value) && events.Text(value);
      }
      case 't':
        return Word("true") && events.Boolean(true);
      case 'f':
        return Word("false") && events.Boolean(false);
      case 'n':
        return Word("null") && events.Null();
      default:
        return Number();
    }
  }

  bool Object(int depth) {
    if (depth > kMaxDepth || !names.Open() || !events.StartObject()) return false;
    ++at;
    SkipSpace();
    if (Take('}')) {
      names.Close();
      return events.EndObject();
    }
    for (;;) {
      std::string_view name;
      if (!String(name) || names.Add(name) != MemberNames::Added::kNew || !events.Key(name)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      if (!Value(depth)) return false;
      SkipSpace();
      if (Take('}')) {
        names.Close();
        return events.EndObject();
      }
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  bool Array(int depth) {
    if (depth > kMaxDepth || !events.StartArray()) return false;
    ++at;
    SkipSpace();
    if (Take(']')) return events.EndArray();
    for (;;) {
      if (!Value(depth)) return false;
      SkipSpace();
      if (Take(']')) return events.EndArray();
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  // Text between quotes: well-formed UTF-8 without escapes or control characters. No byte of a
  // character of several is a quote, so the first quote ends it.
  bool String(std::string_view& value) {
    if (!Take('"')) return false;
    const std::size_t start = at;
    const void* const quote = std::memchr(text.data() + start, '"', text.size() - start);
    if (quote == nullptr) return false;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
    if (!PlainAscii(text.substr(start, end - start))) {
      while (at < end) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\\' || byte < 0x20) return false;
        if (byte < 0x80) {
          ++at;
        } else if (!NextCodePoint(text, at)) {
          return false;
        }
      }
    }
    value = text.substr(start, end - start);
    at = end + 1;
    return true;
  }

  // Whether every byte of `bytes` is printable ASCII or DEL, and none a backslash: such text needs
  // no closer look. Eight bytes at a time (the last eight, or fewer padded with a letter, once
  // more), where a byte's top bit marks one that does.
  static bool PlainAscii(std::string_view bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
    const auto unusual = [](std::uint64_t eight) {
      const std::uint64_t backslashes = eight ^ (kOnes * '\\');
      // Past ASCII; below a space; a backslash (a zero byte of `backslashes`).
      return eight | ((eight - kOnes * 0x20) & ~eight) | ((backslashes - kOnes) & ~backslashes);
    };
    std::uint64_t found = 0;
    std::uint64_t eight = kOnes * 'a';
    if (bytes.size() < 8) {
      std::memcpy(&eight, bytes.data(), bytes.size());
      return (unusual(eight) & kTops) == 0;
    }
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      std::memcpy(&eight, bytes.data() + i, 8);
      found |= unusual(eight);
    }
    std::memcpy(&eight, bytes.data() + bytes.size() - 8, 8);
    return ((found | unusual(eight)) & kTops) == 0;
  }

  bool Word(std::string_view word) {
    // Compares only the word's length: "trueish" passes here, and the walk then fails on the "i"
    // that follows.
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }

  // A whole number: "-"? then "0" alone or digits not starting with "0"; "-0" is left to the library.
  bool Number() {
    const bool negative = Take('-');
    const std::size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Tested before a 19th digit is added, so `value` stays within 18 digits and cannot
      // overflow.
      if (at - start == kMaxDigits) return false;
      value = value * 10 + (text[at++] - '0');
    }
    const std::size_t digits = at - start;
    if (digits == 0 || (digits > 1 && text[start] == '0') || (negative && value == 0)) return false;
    // Without this test 1.5 would be reported as 1 before the walk failed at the dot.
    if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')) return false;
    return events.Number(negative ? -value : value);
  }

  std::string_view text;
  JsonEvents& events;
  std::size_t at = 0;
  MemberNames names;
};

}  // namespace

bool WalkPlainJson(std::string_view text, JsonEvents& events) { return Walk(text, events).Whole(); }

}  // namespace obrindel
