#include "net/ReplyReader.h"

#include "net/MessageReader.h"
#include "net/PlainJson.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace obrindel {
namespace {

const char* KindOf(bool query) { return query ? "query" : "configuration"; }

// Text that a document writes back as it came, between quotes: nothing in it to escape.
bool WritesAsItIs(std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// Walks an answer's JSON events and keeps what a reply is read from, as long as the answer has the
// plain form (where no object gives a member twice): port entries that are flat objects of text,
// whole numbers, booleans and null. Anything else stops the walk, and the answer is read through
// a document instead. What it keeps of text points into the answer, which outlives it.
class PlainAnswer : public JsonEvents {
 public:
  struct Entry {
    std::string_view name;
    long long mode = 0;
    std::string ipMode, ip, nwMask, gateway;  // as a document writes them back
    std::optional<bool> checksum;
    unsigned seen = 0;  // of the members below, which were given
  };

  bool Null() override { return Value({Primitive::Kind::kNull, {}, 0, false}); }
  bool Boolean(bool value) override { return Value({Primitive::Kind::kBoolean, {}, 0, value}); }
  bool Number(long long value) override { return Value({Primitive::Kind::kNumber, {}, value, false}); }
  bool Text(std::string_view value) override { return Value({Primitive::Kind::kText, value, 0, false}); }

  bool StartObject() override {
    if (Skipping()) return ++skip, true;
    if (depth == 0) return depth = 1, true;
    if (depth == 2) {
      if (entries.empty()) entries.reserve(kUsualEntries);
      entries.emplace_back();
      return depth = 3, true;
    }
    if (Counts()) return Stop();  // a member that counts holds an object: not the plain form
    return skip = 1, true;
  }
  bool EndObject() override {
    if (Skipping()) return --skip, true;
    if (depth == 3) {
      if ((entries.back().seen & kRequired) != kRequired) return Stop();  // the document says which is missing
      return depth = 2, true;
    }
    depth = 0;
    return true;
  }
  bool StartArray() override {
    if (Skipping()) return ++skip, true;
    if (depth == 1 && memberBit == kNetIfConfig) {
      listed = true;
      return depth = 2, true;
    }
    if (depth == 0 || depth == 2 || Counts()) return Stop();
    return skip = 1, true;
  }
  bool EndArray() override {
    if (Skipping()) return --skip, true;
    depth = 1;
    return true;
  }
  bool Key(std::string_view name) override {
    if (Skipping()) return true;
    memberBit = Bit(name);
    if (depth == 3) entries.back().seen |= memberBit;
    return true;
  }

  // Given where the walk ended without stopping.
  std::optional<std::string_view> method;
  bool listed = false;
  std::vector<Entry> entries;
  std::optional<std::string> code;  // as a document writes it back
  std::optional<long long> codeNumber;
  std::optional<std::string_view> message;  // text, or a value as a document writes it back
  std::string messageWritten;  // where it is no text

 private:
  struct Primitive {
    enum class Kind { kNull, kBoolean, kNumber, kText } kind;
    std::string_view text;  // of text
    long long number = 0;
    bool boolean = false;
  };

  static constexpr std::size_t kUsualEntries = 8;  // a device's ports, which grow past it in steps
  static constexpr unsigned kName = 1, kMode = 2, kIpMode = 4, kIp = 8, kNwMask = 16, kGateway = 32, kChecksum = 64;
  static constexpr unsigned kRequired = kName | kMode | kIpMode | kIp | kNwMask | kGateway;
  static constexpr unsigned kMethod = 1, kNetIfConfig = 2, kCode = 4, kMsg = 8;

  bool Skipping() const { return skip > 0; }
  bool Stop() { return false; }

  // The member named `name`, whose value comes next, as a bit of those that count where the walk
  // is; 0 for any other.
  unsigned Bit(std::string_view name) const {
    if (depth == 1) {
      if (name == "method") return kMethod;
      if (name == "netIfConfig") return kNetIfConfig;
      if (name == "code") return kCode;
      if (name == "msg") return kMsg;
      return 0;
    }
    if (depth != 3) return 0;
    if (name == "name") return kName;
    if (name == "mode") return kMode;
    if (name == "ipMode") return kIpMode;
    if (name == "ip") return kIp;
    if (name == "nwMask") return kNwMask;
    if (name == "gateway") return kGateway;
    if (name == "hardwareChecksum") return kChecksum;
    return 0;
  }
  bool Counts() const { return memberBit != 0; }

  // What a document writes back of `value` into `out`, as long as it writes text back as it came.
  static bool WriteBack(const Primitive& value, std::string& out) {
    switch (value.kind) {
      case Primitive::Kind::kNull:
        out = "null";
        return true;
      case Primitive::Kind::kBoolean:
        out = value.boolean ? "true" : "false";
        return true;
      case Primitive::Kind::kNumber:
        out = std::to_string(value.number);
        return true;
      case Primitive::Kind::kText:
        if (!WritesAsItIs(value.text)) return false;
        out.reserve(value.text.size() + 2);
        out.assign(1, '"').append(value.text).push_back('"');
        return true;
    }
    return false;
  }

  bool Value(const Primitive& value) {
    if (Skipping()) return true;
    if (depth == 0 || depth == 2) return Stop();  // not an object; an entry that is no object
    const unsigned bit = memberBit;
    const bool isText = value.kind == Primitive::Kind::kText;
    if (depth == 1) {
      if (bit == kMethod) {
        if (!isText || !WritesAsItIs(value.text)) return Stop();
        method = value.text;
      } else if (bit == kNetIfConfig) {
        return Stop();  // not an array
      } else if (bit == kCode) {
        if (!WriteBack(value, code.emplace())) return Stop();
        codeNumber = value.kind == Primitive::Kind::kNumber ? std::optional<long long>(value.number) : std::nullopt;
      } else if (bit == kMsg) {
        if (isText) {
          message = value.text;
        } else {
          WriteBack(value, messageWritten);
          message = messageWritten;
        }
      }
      return true;
    }
    Entry& entry = entries.back();
    switch (bit) {
      case kName:
        if (!isText) return Stop();
        entry.name = value.text;
        return true;
      case kMode:
        if (value.kind != Primitive::Kind::kNumber) return Stop();
        entry.mode = value.number;
        return true;
      case kChecksum:
        if (value.kind != Primitive::Kind::kBoolean) return Stop();
        entry.checksum = value.boolean;
        return true;
      case kIpMode:
        return WriteBack(value, entry.ipMode);
      case kIp:
        return WriteBack(value, entry.ip);
      case kNwMask:
        return WriteBack(value, entry.nwMask);
      case kGateway:
        return WriteBack(value, entry.gateway);
      default:
        return true;
    }
  }

  int depth = 0;  // 1: the message's members; 2: the port entries; 3: an entry's members
  int skip = 0;   // objects and arrays open inside a value that does not count
  unsigned memberBit = 0;  // Bit() of the member whose value comes next, where it was read
};

Reply Unreadable(std::string problem) {
  Reply reply;
  reply.problem = std::move(problem);
  return reply;
}

}  // namespace

Reply ReadReplyThroughDocument(std::string_view payload, bool query, bool compact) {
  std::optional<nlohmann::json> answer = DecodeMessage(payload);
  if (!answer) return Unreadable(DecodeFailure(payload));
  const auto method = answer->find("method");
  if (method == answer->end()) return Unreadable("it has no \"method\"");
  if (*method != "GET" && *method != "POST") {
    return Unreadable("its \"method\" is " + method->dump() + ", neither \"GET\" nor \"POST\"");
  }
  const bool answersQuery = *method == "GET";
  Reply reply;
  if (!answersQuery && compact) reply.configurationAnswer = answer->dump();
  if (answersQuery != query) {
    reply.problem = std::string("it answers a ") + KindOf(answersQuery) + " (\"method\" " + method->dump() + "), but a " +
                    KindOf(query) + " was sent";
    return reply;
  }
  try {
    if (query) {
      reply.ports.listed = ReadNetIfConfig(*answer, reply.ports.ports, reply.ports.names);
      reply.outcome = Reply::Outcome::kPorts;
    } else {
      reply.verdict = JudgeConfigAnswer(*answer);
      reply.outcome = Reply::Outcome::kVerdict;
    }
  } catch (const std::exception& e) {
    reply.outcome = Reply::Outcome::kUnreadable;
    reply.ports = {};
    reply.problem = e.what();
  }
  return reply;
}

Reply ReadReply(std::string_view payload, bool query, bool compact) {
  PlainAnswer plain;
  if (compact || !WalkPlainJson(payload, plain) || !plain.method) {
    return ReadReplyThroughDocument(payload, query, compact);
  }
  if (*plain.method != "GET" && *plain.method != "POST") {
    return Unreadable("its \"method\" is \"" + std::string(*plain.method) + "\", neither \"GET\" nor \"POST\"");
  }
  const bool answersQuery = *plain.method == "GET";
  if (answersQuery != query) {
    return Unreadable(std::string("it answers a ") + KindOf(answersQuery) + " (\"method\" \"" + std::string(*plain.method) + "\"), but a " +
                      KindOf(query) + " was sent");
  }
  Reply reply;
  if (query) {
    reply.outcome = Reply::Outcome::kPorts;
    reply.ports.listed = plain.listed;
    reply.ports.names.reserve(plain.entries.size());
    for (PlainAnswer::Entry& entry : plain.entries) {
      const std::string& name = reply.ports.names.emplace_back(entry.name);
      NetInfo& record = reply.ports.ports[name] = NetInfo{};
      record.mode = entry.mode;
      record.ipMode = std::move(entry.ipMode);
      record.ip = std::move(entry.ip);
      record.nwMask = std::move(entry.nwMask);
      record.gateway = std::move(entry.gateway);
      record.hardwareChecksum = entry.checksum;
    }
    return reply;
  }
  if (!plain.code) return Unreadable("configuration answer has no \"code\"");
  reply.outcome = Reply::Outcome::kVerdict;
  reply.verdict.success = plain.codeNumber == 200;
  reply.verdict.code = std::move(*plain.code);
  if (!reply.verdict.success && plain.message) reply.verdict.message = std::string(*plain.message);
  return reply;
}

}  // namespace obrindel
