#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace obrindel {

// A message in the devices' fixed form, written member by member as it goes, without a document
// built first: ", " and ": " as separators, no line breaks, pure ASCII with lowercase \u escapes
// by UTF-16 code unit. Text that is not valid UTF-8 throws std::invalid_argument.
class MessageText {
 public:
  // With room for `bytes` from the start, where the writer knows about how long the text gets: it
  // then grows without being copied as it goes.
  explicit MessageText(std::size_t bytes = 0) { out.reserve(bytes); }

  MessageText& OpenObject();
  MessageText& CloseObject();
  MessageText& OpenArray();
  MessageText& CloseArray();
  // The key of the next member of the object that is open.
  MessageText& Key(std::string_view key);
  MessageText& Text(std::string_view text);
  MessageText& Number(long long number);
  MessageText& Number(unsigned long long number);
  MessageText& Boolean(bool value);
  MessageText& Null();

  const std::string& Written() const { return out; }
  std::string Take() { return std::move(out); }

 private:
  void Separate();

  std::string out;
  bool afterValue = false;  // a value, or a member, came last: the next needs a separator
};

// Writes a message in the same form: members in insertion order. Throws std::invalid_argument
// for text that is not valid UTF-8 and for floating-point values.
std::string WriteMessage(const nlohmann::ordered_json& message);

}  // namespace obrindel
