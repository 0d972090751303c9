/*
 * Turns values into JSON text appended to one growing string. Two routes lead here: callers drive
 * a MessageText directly, or WriteMessage walks a finished document through WriteValue, which
 * makes the same calls. The writers share a single flag, afterValue, which decides whether ", "
 * comes before the next item. Keys and texts that are short and plain are put together in a small
 * buffer first; the others go through WriteString, which escapes and checks them. Callers must
 * pair opens with closes and give a key before each member's value, as the flag records no
 * nesting.
 */
#include "net/MessageWriter.h"

#include "net/Utf8.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace obrindel {
namespace {

void AppendUnicodeEscape(std::string& out, std::uint32_t codeUnit) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  const char escape[] = {'\\', 'u', kHex[(codeUnit >> 12) & 0xf], kHex[(codeUnit >> 8) & 0xf], kHex[(codeUnit >> 4) & 0xf],
                         kHex[codeUnit & 0xf]};
  out.append(escape, sizeof(escape));
}

// Printable ASCII that stands for itself: everything from space to tilde but the quote and the
// backslash.
bool StandsForItself(unsigned char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

bool AllStandForThemselves(std::string_view text) {
  for (const char c : text) {
    if (!StandsForItself(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Appends the short pieces of a member at once: a line is written with a few calls, not dozens.
class Pieces {
 public:
  static constexpr std::size_t kRoom = 64;
  // Neither Add checks for room: callers keep the total within kRoom by testing the text with
  // ShortAndPlain first.
  void Add(char c) { bytes[size++] = c; }
  void Add(std::string_view text) {
    std::memcpy(bytes.data() + size, text.data(), text.size());
    size += text.size();
  }
  void AppendTo(std::string& out) const { out.append(bytes.data(), size); }

 private:
  // Left unset, as only the first `size` bytes are ever read.
  std::array<char, kRoom> bytes;
  std::size_t size = 0;
};

// Text of plain characters short enough to write with its separators in one piece.
constexpr std::size_t kShortText = Pieces::kRoom - 6;
// The 6 bytes held back are the most that Key adds: ", " and the opening quote, then the closing
// quote, colon and space. A key of 58 bytes thus fills the 64 exactly.
bool ShortAndPlain(std::string_view text) { return text.size() <= kShortText && AllStandForThemselves(text); }

void WriteString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Runs of plain characters go in at once.
    std::size_t plain = i;
    while (plain < text.size() && StandsForItself(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text.data() + i, plain - i);
    i = plain;
    // Text that ends in a plain run has no character left to decode.
    if (i == text.size()) break;
    // Moves `i` past the character it decodes, which is what carries the loop on.
    const std::optional<char32_t> decoded = NextCodePoint(text, i);
    if (!decoded) throw std::invalid_argument("text is not valid UTF-8");
    const std::uint32_t c = *decoded;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x10000) {
          AppendUnicodeEscape(out, c);
        } else {
          const std::uint32_t offset = c - 0x10000;
          AppendUnicodeEscape(out, 0xd800 + (offset >> 10));
          AppendUnicodeEscape(out, 0xdc00 + (offset & 0x3ff));
        }
    }
  }
  out += '"';
}

// Calls itself for members and elements, so the stack grows with the depth of nesting.
void WriteValue(MessageText& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::object:
      out.OpenObject();
      for (const auto& [key, member] : value.items()) {
        out.Key(key);
        WriteValue(out, member);
      }
      out.CloseObject();
      break;
    case Type::array:
      out.OpenArray();
      for (const auto& element : value) WriteValue(out, element);
      out.CloseArray();
      break;
    case Type::string: out.Text(value.get_ref<const std::string&>()); break;
    case Type::boolean: out.Boolean(value.get<bool>()); break;
    case Type::number_integer: out.Number(static_cast<long long>(value.get<std::int64_t>())); break;
    // Kept apart from signed numbers because values above the signed 64-bit maximum would not
    // survive that cast.
    case Type::number_unsigned: out.Number(static_cast<unsigned long long>(value.get<std::uint64_t>())); break;
    case Type::null: out.Null(); break;
    default: throw std::invalid_argument("messages carry no such value: " + std::string(value.type_name()));
  }
}

}  // namespace

void MessageText::Separate() {
  if (afterValue) out += ", ";
}

MessageText& MessageText::OpenObject() {
  Separate();
  out += '{';
  afterValue = false;
  return *this;
}

MessageText& MessageText::CloseObject() {
  out += '}';
  // The closed object is itself a value to whatever encloses it, so a following item needs a
  // separator.
  afterValue = true;
  return *this;
}

MessageText& MessageText::OpenArray() {
  Separate();
  out += '[';
  afterValue = false;
  return *this;
}

MessageText& MessageText::CloseArray() {
  out += ']';
  afterValue = true;
  return *this;
}

MessageText& MessageText::Key(std::string_view key) {
  if (ShortAndPlain(key)) {
    Pieces member;
    if (afterValue) member.Add(", ");
    member.Add('"');
    member.Add(key);
    member.Add("\": ");
    member.AppendTo(out);
  } else {
    Separate();
    WriteString(out, key);
    out += ": ";
  }
  // The member's value comes straight after the colon, without a comma.
  afterValue = false;
  return *this;
}

MessageText& MessageText::Text(std::string_view text) {
  if (ShortAndPlain(text)) {
    Pieces value;
    if (afterValue) value.Add(", ");
    value.Add('"');
    value.Add(text);
    value.Add('"');
    value.AppendTo(out);
  } else {
    Separate();
    WriteString(out, text);
  }
  afterValue = true;
  return *this;
}

MessageText& MessageText::Number(long long number) {
  Separate();
  char digits[24];
  // to_chars writes no terminating null, so its end pointer bounds the digits. The longest 64-bit
  // number takes 20 characters, sign included.
  out.append(digits, std::to_chars(digits, digits + sizeof(digits), number).ptr);
  afterValue = true;
  return *this;
}

MessageText& MessageText::Number(unsigned long long number) {
  Separate();
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof(digits), number).ptr);
  afterValue = true;
  return *this;
}

MessageText& MessageText::Boolean(bool value) {
  Separate();
  out += value ? "true" : "false";
  afterValue = true;
  return *this;
}

MessageText& MessageText::Null() {
  Separate();
  out += "null";
  afterValue = true;
  return *this;
}

// When WriteValue throws, the partial text is dropped with `out`, so callers get a whole message
// or none.
std::string WriteMessage(const nlohmann::ordered_json& message) {
  MessageText out;
  WriteValue(out, message);
  return out.Take();
}

}  // namespace obrindel
