#include "net/DeviceAnnouncement.h"

#include "net/DeviceAddress.h"
#include "net/MemberNames.h"
#include "net/MessageReader.h"

#include <nlohmann/json.hpp>

namespace obrindel {

namespace {

// Walks a payload's JSON events and keeps what the top-level "ipAddr" member holds. An object that
// gives a member twice stops the walk, as it stops a decoded message; so do more members than
// MemberNames keeps, and the payload is then read through a document.
class AnnouncementReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum class Found { kNothing, kText, kOther };

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool string(string_t& value) override {
    if (depth == 0) return false;  // a message is an object
    if (atIpAddr) {
      found = Found::kText;
      text = std::move(value);
      atIpAddr = false;
    }
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth == 0) isObject = true;
    if (!Open()) return false;
    if (!names.Open()) return crowded = true, false;
    return true;
  }
  bool start_array(std::size_t) override { return Open(); }
  bool end_object() override {
    names.Close();
    return Close();
  }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    switch (names.Add(name)) {
      case MemberNames::Added::kNew:
        break;
      case MemberNames::Added::kRepeated:
        return false;
      case MemberNames::Added::kFull:
        return crowded = true, false;
    }
    atIpAddr = depth == 1 && name == "ipAddr";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool IsObject() const { return isObject; }
  bool Crowded() const { return crowded; }
  Found What() const { return found; }
  std::string& Text() { return text; }

 private:
  // Any value but text: "ipAddr"'s, when it follows that key at the top level.
  bool Value() {
    if (depth == 0) return false;
    // Overrides an earlier text: {"ipAddr":"a","ipAddr":5} ends as kOther, and the text left over
    // is not read.
    if (atIpAddr) found = Found::kOther;
    atIpAddr = false;
    return true;
  }
  bool Open() {
    // start_object() sets isObject before this, so an outermost array is what gets refused.
    if (depth == 0 && !isObject) return false;
    // A nested object or array is itself a value, so "ipAddr":{} is recorded as kOther. The
    // outermost object skips this, since Value() refuses anything at depth 0.
    if (depth > 0 && !Value()) return false;
    ++depth;
    return true;
  }
  bool Close() {
    --depth;
    return true;
  }

  int depth = 0;
  bool isObject = false;
  bool atIpAddr = false;
  bool crowded = false;
  Found found = Found::kNothing;
  std::string text;
  MemberNames names;
};

Announcement Announced(std::string& text) {
  if (!IsDeviceAddress(text)) return {Announcement::Outcome::kNotAnAddress, std::move(text)};
  return {Announcement::Outcome::kAddress, std::move(text)};
}

// What a payload announces, read through its document.
Announcement ReadAnnouncementThroughDocument(std::string_view payload) {
  std::optional<nlohmann::json> message = DecodeMessage(payload);
  if (!message) return {Announcement::Outcome::kNotAMessage, {}};
  const auto ipAddr = message->find("ipAddr");
  if (ipAddr == message->end()) return {Announcement::Outcome::kNoAddress, {}};
  if (!ipAddr->is_string()) return {Announcement::Outcome::kNotText, {}};
  return Announced(ipAddr->get_ref<std::string&>());
}

}  // namespace

Announcement ReadAnnouncement(std::string_view payload) {
  AnnouncementReader reader;
  const bool read = nlohmann::json::sax_parse(payload.begin(), payload.end(), &reader);
  if (reader.Crowded()) return ReadAnnouncementThroughDocument(payload);
  if (!read || !reader.IsObject()) return {Announcement::Outcome::kNotAMessage, {}};
  switch (reader.What()) {
    case AnnouncementReader::Found::kNothing:
      return {Announcement::Outcome::kNoAddress, {}};
    case AnnouncementReader::Found::kOther:
      return {Announcement::Outcome::kNotText, {}};
    case AnnouncementReader::Found::kText:
      break;
  }
  return Announced(reader.Text());
}

DeviceList::AddResult DeviceList::Add(std::string_view address) {
  // Looked up before the capacity check, so a known address is still kListed when the list is
  // full.
  if (listed.contains(address)) return AddResult::kListed;
  if (addresses.size() >= kCapacity) return AddResult::kFull;
  // The set must view the stored string, not `address`, whose characters may not outlast the call.
  listed.insert(addresses.emplace_back(address));
  return AddResult::kAdded;
}

void DeviceList::Clear() {
  // The views go before the texts they point into.
  listed.clear();
  addresses.clear();
}

}  // namespace obrindel
