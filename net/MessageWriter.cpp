#include "net/MessageWriter.h"

#include "net/Utf8.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace obrindel {
namespace {

void AppendUnicodeEscape(std::string& out, std::uint32_t codeUnit) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codeUnit >> shift) & 0xf];
}

void WriteString(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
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
        if (c >= 0x20 && c <= 0x7e) {
          out += static_cast<char>(c);
        } else if (c < 0x10000) {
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

void WriteValue(std::string& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        WriteString(out, key);
        out += ": ";
        WriteValue(out, member);
      }
      out += '}';
      break;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        WriteValue(out, element);
      }
      out += ']';
      break;
    }
    case Type::string: WriteString(out, value.get_ref<const std::string&>()); break;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Type::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Type::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Type::null: out += "null"; break;
    default: throw std::invalid_argument("messages carry no such value: " + std::string(value.type_name()));
  }
}

}  // namespace

std::string WriteMessage(const nlohmann::ordered_json& message) {
  std::string out;
  WriteValue(out, message);
  return out;
}

}  // namespace obrindel
