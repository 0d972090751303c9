#include "net/MessageReader.h"

#include "net/Utf8.h"

#include <stdexcept>
#include <vector>

namespace obrindel {
namespace {

// Builds a message's document from the library's walk over its JSON, as the library's own
// builder would, but stops at a member that an object gives a second time: the library keeps the
// last copy without a word, and an answer that says "code" 500 and "code" 200 says nothing sure.
// The object being built is itself the look-up of the names it has.
class MessageBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Put(nullptr); }
  bool boolean(bool value) override { return Put(value); }
  bool number_integer(number_integer_t value) override { return Put(value); }
  bool number_unsigned(number_unsigned_t value) override { return Put(value); }
  bool number_float(number_float_t value, const string_t&) override { return Put(value); }
  bool binary(binary_t& value) override { return Put(std::move(value)); }
  bool string(string_t& value) override { return Put(std::move(value)); }
  bool start_object(std::size_t) override { return Open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return Open(nlohmann::json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    Container& object = open.back();
    const auto [member, added] = object.value->get_ref<nlohmann::json::object_t&>().try_emplace(std::move(name));
    if (!added) {
      repeated = Repeated(member->first);
      return false;
    }
    object.name = &member->first;
    object.member = &member->second;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    errorByte = position;
    return false;
  }

  nlohmann::json document;
  std::optional<std::string> repeated;  // which member an object gives twice, and where
  std::size_t errorByte = 0;            // where the JSON goes wrong, counted from 1

 private:
  struct Container {
    nlohmann::json* value;
    const std::string* name = nullptr;  // of an object's member whose value is read ...
    nlohmann::json* member = nullptr;   // ... and that value
  };

  // Where the next value goes: the document, an array's next element, or an object's member.
  nlohmann::json& Place() {
    if (open.empty()) return document;
    Container& parent = open.back();
    if (parent.value->is_array()) return parent.value->emplace_back();
    return *parent.member;
  }
  template <typename Value>
  bool Put(Value&& value) {
    Place() = std::forward<Value>(value);
    return true;
  }
  bool Open(nlohmann::json container) {
    nlohmann::json& placed = Place();
    placed = std::move(container);
    open.push_back({&placed});
    return true;
  }
  bool Close() {
    open.pop_back();
    return true;
  }

  // `name` given twice in the innermost open object, said with the way to that object, its names
  // written as JSON text so that nothing in them passes unescaped.
  std::string Repeated(const std::string& name) const {
    std::string text = nlohmann::json(name).dump() + " is given twice";
    if (open.size() == 1) return text;
    text += " in ";
    for (std::size_t i = 0; i + 1 < open.size(); ++i) {
      const Container& outer = open[i];
      if (outer.value->is_array()) {
        text += "[" + std::to_string(outer.value->size() - 1) + "]";
      } else {
        text += "[" + nlohmann::json(*outer.name).dump() + "]";
      }
    }
    return text;
  }

  std::vector<Container> open;  // the objects and arrays open, outermost first
};

bool BuildDocument(std::string_view payload, MessageBuilder& builder) {
  return nlohmann::json::sax_parse(payload.begin(), payload.end(), &builder);
}

}  // namespace

std::optional<nlohmann::json> DecodeMessage(std::string_view payload) {
  MessageBuilder builder;
  if (!BuildDocument(payload, builder) || !builder.document.is_object()) return std::nullopt;
  return std::move(builder.document);
}

std::string DecodeFailure(std::string_view payload) {
  if (payload.empty()) return "an empty datagram, not a message";
  for (std::size_t i = 0; i < payload.size();) {
    const std::size_t at = i;
    if (!NextCodePoint(payload, i)) return "not a message: byte " + std::to_string(at + 1) + " is not UTF-8 text";
  }
  MessageBuilder builder;
  if (BuildDocument(payload, builder)) {
    if (!builder.document.is_object()) {
      return std::string("not a message: JSON ") + builder.document.type_name() + ", not an object";
    }
    return "a message";
  }
  if (builder.repeated) return "not a message: " + *builder.repeated;
  // The position says where, in words of our own: the library's own text is for its developers.
  return "not a message: the JSON goes wrong at byte " + std::to_string(builder.errorByte);
}

nlohmann::json ReadMessage(std::string_view payload) {
  std::optional<nlohmann::json> message = DecodeMessage(payload);
  if (!message) throw std::runtime_error(DecodeFailure(payload));
  return std::move(*message);
}

std::string MemberText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace obrindel
