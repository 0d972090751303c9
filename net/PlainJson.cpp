#include "net/PlainJson.h"

#include "net/MemberNames.h"
#include "net/Utf8.h"

namespace obrindel {
namespace {

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxDigits = 18;  // any such number fits a long long

class Walk {
 public:
  Walk(std::string_view text, JsonEvents& events) : text(text), events(events) {}

  bool Whole() {
    SkipSpace();
    if (!Value(0)) return false;
    SkipSpace();
    return at == text.size();
  }

 private:
  void SkipSpace() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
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
        std::string value;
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
      std::string name;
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

  // Text between quotes: well-formed UTF-8 without escapes or control characters.
  bool String(std::string& value) {
    if (!Take('"')) return false;
    const std::size_t start = at;
    while (at < text.size()) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte == '"') {
        value.assign(text.substr(start, at - start));
        ++at;
        return true;
      }
      if (byte == '\\' || byte < 0x20) return false;
      if (byte < 0x80) {
        ++at;
      } else if (!NextCodePoint(text, at)) {
        return false;
      }
    }
    return false;
  }

  bool Word(std::string_view word) {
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
      if (at - start == kMaxDigits) return false;
      value = value * 10 + (text[at++] - '0');
    }
    const std::size_t digits = at - start;
    if (digits == 0 || (digits > 1 && text[start] == '0') || (negative && value == 0)) return false;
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
