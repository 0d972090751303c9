/*
 * Writes JSON text in one fixed layout, either call by call through MessageText or from a finished
 * document through WriteMessage, which walks it and makes the same calls. Separators hang on one
 * flag, afterValue: values and closing brackets set it, opening brackets and keys clear it, and
 * Separate() reads it before the next item. Nesting is the caller's to keep: opens paired with
 * closes, and a key before each member's value.
 */
#include "net/MessageWriter.h"

#include "net/Utf8.h"

#include <array>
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

void WriteString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Runs of plain characters go in at once.
    std::size_t plain = i;
    while (plain < text.size() && StandsForItself(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    // The loop relies on NextCodePoint to move `i` past the character it decodes; nothing else
    // advances it here.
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
    // The casts name one Number overload exactly: std::int64_t may be `long`, which would fit both
    // equally well. Keeping unsigned values apart lets those above the signed maximum through
    // unchanged.
    case Type::number_integer: out.Number(static_cast<long long>(value.get<std::int64_t>())); break;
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
  // The closed object is itself a value in whatever encloses it, so a sibling after it needs a
  // comma, even when it was empty.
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
  Separate();
  WriteString(out, key);
  out += ": ";
  // Cleared so that the value after the colon gets no comma; writing that value sets the flag
  // again for the next key.
  afterValue = false;
  return *this;
}

MessageText& MessageText::Text(std::string_view text) {
  Separate();
  WriteString(out, text);
  afterValue = true;
  return *this;
}

MessageText& MessageText::Number(long long number) {
  Separate();
  out += std::to_string(number);
  afterValue = true;
  return *this;
}

MessageText& MessageText::Number(unsigned long long number) {
  Separate();
  out += std::to_string(number);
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

std::string WriteMessage(const nlohmann::ordered_json& message) {
  MessageText out;
  WriteValue(out, message);
  return out.Take();
}

}  // namespace obrindel
