#include "net/ReplyReader.h"

#include "net/MessageReader.h"
#include "net/PlainJson.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace obrindel {
namespace {

const char* KindOf(bool query) { return query ? "query" : "configuration"; }

// Text that a document writes back as it came, between quotes: nothing in it to escape.
bool WritesAsItIs(const std::string& text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// Walks an answer's JSON events and keeps what a reply is read from, as long as the answer has the
// plain form (where no object gives a member twice): port entries that are flat objects of text,
// whole numbers, booleans and null. Anything else stops the walk, and the answer is read through
// a document instead.
class PlainAnswer : public JsonEvents {
 public:
  struct Entry {
    std::string name;
    long long mode = 0;
    std::string ipMode, ip, nwMask, gateway;  // as a document writes them back
    std::optional<bool> checksum;
    unsigned seen = 0;  // of the members below, which were given
  };

  bool Null() override { return Value(Primitive{"null", std::nullopt, std::nullopt, false}); }
  bool Boolean(bool value) override { return Value(Primitive{value ? "true" : "false", std::nullopt, value, false}); }
  bool Number(long long value) override { return Value(Primitive{std::to_string(value), value, std::nullopt, false}); }
  bool Text(std::string& value) override {
    if (Skipping()) return true;
    Primitive text{std::string(), std::nullopt, std::nullopt, true};
    text.text = std::move(value);
    return Value(std::move(text));
  }

  bool StartObject() override {
    if (Skipping()) return ++skip, true;
    if (depth == 0) return depth = 1, true;
    if (depth == 2) {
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
    if (depth == 1 && member == "netIfConfig") {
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
  bool Key(std::string& name) override {
    if (Skipping()) return true;
    member = std::move(name);
    memberBit = Bit();
    if (depth == 3) entries.back().seen |= memberBit;
    return true;
  }

  // Given where the walk ended without stopping.
  std::optional<std::string> method;
  bool listed = false;
  std::vector<Entry> entries;
  std::optional<std::string> code;  // as a document writes it back
  std::optional<long long> codeNumber;
  std::optional<std::string> message;

 private:
  struct Primitive {
    std::string text;  // as a document writes it back; the text itself for text
    std::optional<long long> number;
    std::optional<bool> boolean;
    bool isText = false;
  };

  static constexpr unsigned kName = 1, kMode = 2, kIpMode = 4, kIp = 8, kNwMask = 16, kGateway = 32, kChecksum = 64;
  static constexpr unsigned kRequired = kName | kMode | kIpMode | kIp | kNwMask | kGateway;
  static constexpr unsigned kMethod = 1, kNetIfConfig = 2, kCode = 4, kMsg = 8;

  bool Skipping() const { return skip > 0; }
  bool Stop() { return false; }

  // The member whose value comes next, as a bit of those that count where the walk is; 0 for any
  // other.
  unsigned Bit() const {
    if (depth == 1) {
      if (member == "method") return kMethod;
      if (member == "netIfConfig") return kNetIfConfig;
      if (member == "code") return kCode;
      if (member == "msg") return kMsg;
      return 0;
    }
    if (depth != 3) return 0;
    if (member == "name") return kName;
    if (member == "mode") return kMode;
    if (member == "ipMode") return kIpMode;
    if (member == "ip") return kIp;
    if (member == "nwMask") return kNwMask;
    if (member == "gateway") return kGateway;
    if (member == "hardwareChecksum") return kChecksum;
    return 0;
  }
  bool Counts() const { return memberBit != 0; }

  // What a document writes back of `value`, as long as it writes text back as it came.
  static std::optional<std::string> WrittenBack(const Primitive& value) {
    if (!value.isText) return value.text;
    if (!WritesAsItIs(value.text)) return std::nullopt;
    return "\"" + value.text + "\"";
  }

  bool Value(Primitive value) {
    if (Skipping()) return true;
    if (depth == 0 || depth == 2) return Stop();  // not an object; an entry that is no object
    const unsigned bit = memberBit;
    if (depth == 1) {
      if (bit == kMethod) {
        if (!value.isText || !WritesAsItIs(value.text)) return Stop();
        method = std::move(value.text);
      } else if (bit == kNetIfConfig) {
        return Stop();  // not an array
      } else if (bit == kCode) {
        code = WrittenBack(value);
        if (!code) return Stop();
        codeNumber = value.number;
      } else if (bit == kMsg) {
        message = value.isText ? std::move(value.text) : value.text;
      }
      return true;
    }
    Entry& entry = entries.back();
    switch (bit) {
      case kName:
        if (!value.isText) return Stop();
        entry.name = std::move(value.text);
        return true;
      case kMode:
        if (!value.number) return Stop();
        entry.mode = *value.number;
        return true;
      case kChecksum:
        if (!value.boolean) return Stop();
        entry.checksum = value.boolean;
        return true;
      case kIpMode:
      case kIp:
      case kNwMask:
      case kGateway: {
        std::optional<std::string> written = WrittenBack(value);
        if (!written) return Stop();
        (bit == kIpMode ? entry.ipMode : bit == kIp ? entry.ip : bit == kNwMask ? entry.nwMask : entry.gateway) = std::move(*written);
        return true;
      }
      default:
        return true;
    }
  }

  int depth = 0;  // 1: the message's members; 2: the port entries; 3: an entry's members
  int skip = 0;   // objects and arrays open inside a value that does not count
  std::string member;
  unsigned memberBit = 0;  // Bit() of `member`, where it was read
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
    return Unreadable("its \"method\" is \"" + *plain.method + "\", neither \"GET\" nor \"POST\"");
  }
  const bool answersQuery = *plain.method == "GET";
  if (answersQuery != query) {
    return Unreadable(std::string("it answers a ") + KindOf(answersQuery) + " (\"method\" \"" + *plain.method + "\"), but a " +
                      KindOf(query) + " was sent");
  }
  Reply reply;
  if (query) {
    reply.outcome = Reply::Outcome::kPorts;
    reply.ports.listed = plain.listed;
    for (PlainAnswer::Entry& entry : plain.entries) {
      NetInfo& record = reply.ports.ports[entry.name] = NetInfo{};
      record.mode = entry.mode;
      record.ipMode = std::move(entry.ipMode);
      record.ip = std::move(entry.ip);
      record.nwMask = std::move(entry.nwMask);
      record.gateway = std::move(entry.gateway);
      record.hardwareChecksum = entry.checksum;
      reply.ports.names.push_back(std::move(entry.name));
    }
    return reply;
  }
  if (!plain.code) return Unreadable("configuration answer has no \"code\"");
  reply.outcome = Reply::Outcome::kVerdict;
  reply.verdict.success = plain.codeNumber == 200;
  reply.verdict.code = std::move(*plain.code);
  if (!reply.verdict.success) reply.verdict.message = std::move(plain.message);
  return reply;
}

}  // namespace obrindel
