// The message codec and the protocol's plain functions, without sockets or widgets.
#include "emulator/DeviceMessages.h"
#include "net/ConfigVerdict.h"
#include "net/DeviceAddress.h"
#include "net/DeviceAnnouncement.h"
#include "net/InterfaceTable.h"
#include "net/MessageReader.h"
#include "net/MessageWriter.h"
#include "net/PlainJson.h"
#include "net/ReplyReader.h"
#include "net/Requests.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace obrindel {
namespace {

using emulator::PortEntry;
using nlohmann::json;

// Whole strings are compared, so member order and the space after each colon and comma count too.
// JSON that means the same but is written in another order or spacing fails here.
TEST(Requests, HaveTheDevicesExactWrittenForm) {
  EXPECT_EQ(DiscoveryRequest(), R"({"device": "mesh", "method": "discover"})");
  EXPECT_EQ(QueryRequest(40123), R"({"method": "GET", "port": 40123})");
  EXPECT_EQ(ConfigRequest("eth0", 1, true, 5000),
            R"({"netIfConfig": [{"hardwareChecksum": true, "ipMode": 0, "name": "eth0", "mode": 1}], )"
            R"("method": "POST", "port": 5000})");
  // A mode of -1 is written as given: building the request does no range check on the mode. Range
  // is checked elsewhere, by CheckedModeIndex, when a mode is to be shown.
  EXPECT_EQ(ConfigRequest("x", -1, false, 1),
            R"({"netIfConfig": [{"hardwareChecksum": false, "ipMode": 0, "name": "x", "mode": -1}], )"
            R"("method": "POST", "port": 1})");
  // One after the other, as a run sends them: each as its own setting and port have it.
  const struct {
    // Neighbouring rows mostly differ in one value: the second changes only the port, the fourth
    // only the name, the fifth only the checksum. The last row goes back to the first one's
    // values, so anything held over from an earlier call would show as a mismatch.
    std::string port;
    int mode;
    bool checksum;
    // Sixteen bits wide, so 65535 in the second row is the largest port there is and 0 the
    // smallest: five digits and one digit in the written text.
    std::uint16_t replyPort;
  } runs[] = {{"eth1", 2, true, 40000}, {"eth1", 2, true, 65535}, {"eth1", 3, true, 0}, {"eth2", 3, true, 0}, {"eth2", 3, false, 0},
              {"eth2", 3, false, 9}, {"eth1", 2, true, 40000}};
  for (const auto& run : runs) {
    // The expected text is put together by hand from raw pieces. Using the message writer here
    // would let a mistake in it cancel out.
    EXPECT_EQ(ConfigRequest(run.port, run.mode, run.checksum, run.replyPort),
              R"({"netIfConfig": [{"hardwareChecksum": )" + std::string(run.checksum ? "true" : "false") + R"(, "ipMode": 0, "name": ")" +
                  run.port + R"(", "mode": )" + std::to_string(run.mode) + R"(}], "method": "POST", "port": )" +
                  std::to_string(run.replyPort) + "}")
        << run.port << " mode " << run.mode << " port " << run.replyPort;
  }
  // Port 0 is written out as a number like the others; it is not treated as "no port" and left
  // out.
  EXPECT_EQ(QueryRequest(0), R"({"method": "GET", "port": 0})");
}

// The text is the raw input in UTF-8, and the written form includes the quotes that surround it in
// the message.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string written;
};

TEST(MessageWriter, EscapesTextToPureAsciiThatReadsBackTheSame) {
  // The nul case passes its length of 3, because a string made from a plain literal would end at
  // the nul and test only "a". The surrogate pair comes from U+1F600: less 0x10000 that is 0xF600,
  // whose upper ten bits, 0x3D, give d83d and whose lower ten, 0x200, give de00.
  const EscapeCase cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls and delete", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
      {"chinese, lowercase hex", "网口", R"("\u7f51\u53e3")"},
      {"latin", "é", R"("\u00e9")"},
      {"outside the BMP as a surrogate pair", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      {"printable ascii as is", " ~/<>&'", R"(" ~/<>&'")"},
  };
  for (const auto& [name, text, written] : cases) {
    const std::string out = WriteMessage(text);
    EXPECT_EQ(out, written) << name;
    // Holds whether char is signed or not: a byte of 0x80 or more is negative in a signed char and
    // fails the lower bound, and in an unsigned one it fails the upper bound.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c >= 0x20 && c <= 0x7e; })) << name;
    // The exact form alone could be wrong in the table as well, so a separate parser has to get
    // the original bytes back, nul included.
    EXPECT_EQ(json::parse(out).get<std::string>(), text) << name;
  }
}

// Short plain keys and text are written in one piece with their separators, longer or escaped
// ones a character at a time: either way, in the same form.
TEST(MessageWriter, WritesKeysAndTextOfEveryLengthInTheSameForm) {
  // Going up one length at a time crosses the point where the writer changes its way of working,
  // wherever that lies below 71 characters, so the test need not know the limit.
  for (std::size_t length = 0; length <= 70; ++length) {
    // The last character decides whether escaping is needed. Everything before it is plain, so a
    // writer that checks only the start of a text would be caught.
    for (const char last : {'z', '"', '\x01'}) {
      const std::string key = std::string(length, 'k') + last;
      const std::string text = std::string(length, 't') + last;
      // The first member has a key and a text of the same length. The second has a one-letter key,
      // which brings in the comma separator and pairs a short key with a text that may be long.
      const std::string out = MessageText().OpenObject().Key(key).Text(text).Key("n").Text(text).CloseObject().Take();
      // An escape makes the text longer: the quote becomes two characters and the control byte
      // six. With length 2 and a quote at the end, the key kk" is expected as "kk\"" with its
      // surrounding quotes.
      const std::string escaped = last == 'z' ? "z" : last == '"' ? "\\\"" : "\\u0001";
      const std::string writtenKey = "\"" + std::string(length, 'k') + escaped + "\"";
      const std::string writtenText = "\"" + std::string(length, 't') + escaped + "\"";
      // The last character is printed as a number, since 0x01 would not be visible in a failure
      // message.
      EXPECT_EQ(out, "{" + writtenKey + ": " + writtenText + ", \"n\": " + writtenText + "}") << length << " " << int(last);
      EXPECT_EQ(json::parse(out), (json{{key, text}, {"n", text}})) << length << " " << int(last);
    }
  }
}

// Bad bytes are refused with an exception and not replaced or dropped, so a caller that passes on
// outside text has to expect std::invalid_argument. The case cut short holds the first two of the
// three bytes of 网.
TEST(MessageWriter, RefusesTextThatIsNotUtf8) {
  const char* const cases[] = {"\xff", "\xc0\xaf" /* overlong */, "\xe7\xbd" /* cut short */,
                               "\xed\xa0\x80" /* surrogate */, "\xf4\x90\x80\x80" /* past U+10FFFF */};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A failure names the case by its index, as the bytes themselves are not printable text.
    EXPECT_THROW(WriteMessage(std::string(cases[i])), std::invalid_argument) << "case " << i;
  }
}

// Three functions have to agree on each payload: DecodeMessage returns nothing, ReadMessage throws
// and DecodeFailure gives the reason. The reason quotes none of the payload, so a control byte
// such as the escape in one case does not reach a log or a screen through it.
TEST(MessageReader, TakesOnlyJsonObjectsAndSaysInItsOwnWordsWhyNot) {
  EXPECT_EQ((*DecodeMessage(R"({"ipAddr": "10.0.0.2"})"))["ipAddr"], "10.0.0.2");
  // Bytes are counted from 1 and the position is where reading failed. In the payload with 0xff,
  // the brace is byte 1, the value's opening quote byte 7 and the bad byte 8. In "not json" the n
  // could begin null, so the failure is at the o, byte 2. For 1e400 the position is the number's
  // last digit, as only the whole number is out of range.
  const struct {
    std::string payload;
    std::string why;
  } cases[] = {
      {"", "an empty datagram, not a message"},
      {"not json", "not a message: the JSON goes wrong at byte 2"},
      {"[1, 2]", "not a message: JSON array, not an object"},
      {"\"text\"", "not a message: JSON string, not an object"},
      {"{\"a\": \"\xff\"}", "not a message: byte 8 is not UTF-8 text"},
      {"{\"a\": 1} trailing", "not a message: the JSON goes wrong at byte 12"},
      {"{\"a\": \"\x1b[2J\"}", "not a message: the JSON goes wrong at byte 8"},
      {R"({"a": 1e400})", "not a message: the JSON goes wrong at byte 11"},
  };
  for (const auto& [payload, why] : cases) {
    EXPECT_FALSE(DecodeMessage(payload).has_value()) << payload;
    EXPECT_THROW(ReadMessage(payload), std::runtime_error) << payload;
    EXPECT_EQ(DecodeFailure(payload), why) << payload;
  }
}

struct AddressCase {
  const char* name;
  std::string text;
  bool accepted;
};

// A text counts as an address in one of two ways, as four decimal parts or as a host name. Texts
// that look numeric but are not a strict quad must not slip through as host names, which is why
// forms such as 2130706433 and 10.66.9 are listed as refused.
TEST(DeviceAddress, OnlyStrictDottedQuadsAndHostNamesAreAddresses) {
  const AddressCase cases[] = {
      {"dotted quad", "10.66.0.9", true},
      {"edges of the range", "0.0.0.0", true},
      {"broadcast", "255.255.255.255", true},
      {"host name", "plant-switch", true},
      {"qualified name", "sw-1.lab.example", true},
      {"name with a numeric label inside", "10.lab.example", true},
      {"longest name", std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'), true},
      {"name one too long", std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'), false},
      {"label of 64", std::string(64, 'a'), false},
      {"leading zero, read as octal", "010.66.0.9", false},
      {"hex part", "0x0a.66.0.9", false},
      {"one number", "2130706433", false},
      {"hex number", "0x7f000001", false},
      {"three parts", "10.66.9", false},
      {"five parts", "10.66.0.9.1", false},
      {"part over 255", "10.66.0.256", false},
      {"trailing dot", "10.66.0.9.", false},
      {"trailing space", "10.66.0.9 ", false},
      {"line break", "10.66.0.9\n", false},
      {"right-to-left override", "10.66.0.9\u202e", false},
      {"zero-width space", "\u200b10.66.0.9", false},
      {"full-width digits", "\uff11\uff10.66.0.9", false},
      {"empty", "", false},
      {"empty label", "a..b", false},
      {"hyphen at a label's end", "plant-.lab", false},
      {"underscore", "plant_switch", false},
      {"markup", "<b>10.0.0.1</b>", false},
  };
  for (const auto& [name, text, accepted] : cases) {
    EXPECT_EQ(IsDeviceAddress(text), accepted) << name;
  }
  // The result is compared with asio's own parser, which also fixes the byte order: parts put
  // together in reverse would give a different address.
  EXPECT_EQ(ParseDottedQuad("10.66.0.9"), asio::ip::make_address_v4("10.66.0.9"));
  EXPECT_EQ(ParseDottedQuad("255.0.199.7"), asio::ip::make_address_v4("255.0.199.7"));
  // Several of these have the right number of dots and fail for another reason: "10..0.9" and
  // ".10.66.0" have three dots but an empty part, and "1000.0.0.1" has a part of four digits.
  // Failure is an empty optional, not an exception.
  for (const char* text : {"1000.0.0.1", "10.66.0.1000", "10..0.9", ".10.66.0", "10.66.0.9.", "10.66.0", "10.66.0.9x", "10.66.0.-9"}) {
    EXPECT_EQ(ParseDottedQuad(text), std::nullopt) << text;
  }
}

TEST(DeviceAnnouncement, OnlyATextAddressIsAnnounced) {
  using Outcome = Announcement::Outcome;
  // Only a member of the outermost object counts: an ipAddr inside "other" neither announces an
  // address nor spoils the one outside it. A repeated ipAddr is refused in both orders, text first
  // or number first, so the result does not hang on which copy a parser keeps.
  const struct {
    std::string payload;
    Outcome outcome;
    // Filled for an accepted address and also for kNotAnAddress, where it keeps the refused text,
    // here 010.0.0.3. It is therefore no sign of success: callers have to look at the outcome
    // first.
    std::string address;
  } cases[] = {
      {R"({"ipAddr": "10.0.0.2", "other": [1, {"ipAddr": 5}]})", Outcome::kAddress, "10.0.0.2"},
      {R"({"other": {"ipAddr": "10.0.0.2"}})", Outcome::kNoAddress, ""},
      {R"({"name": "x"})", Outcome::kNoAddress, ""},
      {R"({"ipAddr": null})", Outcome::kNotText, ""},
      {R"({"ipAddr": 167772161})", Outcome::kNotText, ""},
      {R"({"ipAddr": ["10.0.0.3"]})", Outcome::kNotText, ""},
      {R"({"ipAddr": {"a": "10.0.0.3"}})", Outcome::kNotText, ""},
      {R"({"ipAddr": "10.0.0.3", "ipAddr": 7})", Outcome::kNotAMessage, ""},
      {R"({"ipAddr": 7, "ipAddr": "10.0.0.4"})", Outcome::kNotAMessage, ""},
      {R"({"ipAddr": "010.0.0.3"})", Outcome::kNotAnAddress, "010.0.0.3"},
      {R"(["ipAddr", "10.0.0.3"])", Outcome::kNotAMessage, ""},
      {R"("10.0.0.3")", Outcome::kNotAMessage, ""},
      {R"({"ipAddr": "10.0.0.3"} trailing)", Outcome::kNotAMessage, ""},
      {"{\"ipAddr\": \"10.0.0.\xff\"}", Outcome::kNotAMessage, ""},
      {"", Outcome::kNotAMessage, ""},
  };
  for (const auto& [payload, outcome, address] : cases) {
    const Announcement announced = ReadAnnouncement(payload);
    EXPECT_EQ(announced.outcome, outcome) << payload;
    EXPECT_EQ(announced.address, address) << payload;
  }
}

TEST(DeviceList, ListsEachAddressOnceInOrderUpToItsCapacity) {
  using Result = DeviceList::AddResult;
  DeviceList devices;
  EXPECT_EQ(devices.Add("10.0.0.2"), Result::kAdded);
  EXPECT_EQ(devices.Add("10.0.0.1"), Result::kAdded);
  // A repeat is reported as listed and changes nothing: the address keeps its first place and is
  // not moved to the end.
  EXPECT_EQ(devices.Add("10.0.0.2"), Result::kListed);
  EXPECT_EQ(devices.Addresses(), (std::deque<std::string>{"10.0.0.2", "10.0.0.1"}));

  // Starts at 2 because two addresses are already listed, so the loop ends with exactly kCapacity
  // of them.
  for (std::uint32_t i = 2; i < DeviceList::kCapacity; ++i) {
    ASSERT_EQ(devices.Add(asio::ip::address_v4(0x0b000000 + i).to_string()), Result::kAdded) << i;
  }
  EXPECT_EQ(devices.Add("12.0.0.1"), Result::kFull);
  // Needs the search for a known address to come before the check for room. The other way round, a
  // device already listed would be answered with kFull.
  EXPECT_EQ(devices.Add("10.0.0.1"), Result::kListed) << "a listed address is still known when full";
  EXPECT_EQ(devices.Addresses().size(), DeviceList::kCapacity);
  // Index 2 is the first address added by the loop, after the two added by hand.
  EXPECT_EQ(devices.Addresses()[2], "11.0.0.2") << "the texts stay where they are as the list grows";

  devices.Clear();
  // kAdded, not kListed, shows that clearing also empties whatever the search for known addresses
  // uses, not just the visible list.
  EXPECT_EQ(devices.Add("10.0.0.1"), Result::kAdded);
  EXPECT_EQ(devices.Addresses().size(), 1u);
}

TEST(InterfaceTable, ReadsEveryEntryKeepingOptionalChecksumAndRawMembers) {
  json second = PortEntry("eth1", 2);
  second["hardwareChecksum"] = false;
  // An array in place of the usual text shows that the value is kept as compact JSON and not
  // checked for its type.
  second["ip"] = json::array({1, 2});
  NetInfos table;
  std::vector<std::string> names;
  // The JSON library takes a braced list for an object when each of its items is a pair that
  // starts with a string, and otherwise for an array. So the outer braces make an object with one
  // member and the inner ones an array of two entries.
  ASSERT_TRUE(ReadNetIfConfig(json{{"netIfConfig", {PortEntry("eth0", 0), second}}}, table, names));
  EXPECT_EQ(names, (std::vector<std::string>{"eth0", "eth1"}));
  EXPECT_EQ(table["eth0"].mode, 0);
  // A checksum setting the device did not send stays unset, which is different from off.
  EXPECT_FALSE(table["eth0"].hardwareChecksum.has_value());
  // An empty optional does not equal false, so this passes only if the member was read and was
  // false.
  EXPECT_EQ(table["eth1"].hardwareChecksum, false);
  EXPECT_EQ(*table["eth1"].ip, "[1,2]") << "kept as the device sent it";
  EXPECT_EQ(CheckedModeIndex(table["eth1"]), 2);
}

TEST(InterfaceTable, WithoutNetIfConfigReadsNothing) {
  // The table starts with a record from before, so that clearing it or writing to it would be
  // noticed.
  NetInfo old;
  old.mode = 2;
  NetInfos table{{"old", old}};
  std::vector<std::string> names;
  // False means the member is missing, which is not a failure; a malformed entry throws instead.
  EXPECT_FALSE(ReadNetIfConfig(json{{"method", "GET"}}, table, names));
  EXPECT_TRUE(names.empty());
  // Emptying the table is the caller's step; reading adds and removes nothing.
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("old").mode, 2);
}

TEST(InterfaceTable, DuplicateNameIsListedTwiceAndKeepsTheLaterValues) {
  NetInfos table;
  std::vector<std::string> names;
  ReadNetIfConfig(json{{"netIfConfig", {PortEntry("eth0", 0), PortEntry("eth0", 2)}}}, table, names);
  // The names are a list in the order received, while the table is keyed by name. After a
  // duplicate the two differ in size, so code that walks the names meets the same record twice.
  EXPECT_EQ(names, (std::vector<std::string>{"eth0", "eth0"}));
  EXPECT_EQ(table["eth0"].mode, 2);
}

// The entry is placed between two good ones, and the reason needs to be only a part of the
// failure's text.
struct BadEntryCase {
  const char* name;
  json entry;
  const char* reason;  // what the failure says, naming the member at fault
};

// An answer with a bad entry is not taken, so what matters is that reading fails, says why, and
// goes no further.
TEST(InterfaceTable, BadEntryStopsReadingWithItsReasonAndKeepsWhatCameBefore) {
  // Takes one member out of an otherwise good entry, so that the missing member is the only
  // possible cause of the failure.
  const auto without = [](const char* member) {
    json entry = PortEntry("bad", 1);
    entry.erase(member);
    return entry;
  };
  json nameNotText = PortEntry("", 1);
  nameNotText["name"] = 5;
  json badChecksum = PortEntry("bad", 1);
  badChecksum["hardwareChecksum"] = "yes";
  // 18446744073709551615 is 2^64 - 1. It fits an unsigned 64-bit integer but not the signed one
  // that holds a mode; a plain conversion would turn it into -1, so it has to be refused before
  // converting.
  const BadEntryCase cases[] = {
      {"no name", without("name"), R"(no "name")"},
      {"name not text", nameNotText, R"("name" is not text)"},
      {"no mode", without("mode"), R"(no "mode")"},
      {"mode not an integer", PortEntry("bad", "1"), R"("mode" is not an integer)"},
      {"mode beyond 2^63", PortEntry("bad", 18446744073709551615ULL), R"("mode" 18446744073709551615 is out of range)"},
      {"no ipMode", without("ipMode"), R"(no "ipMode")"},
      {"no ip", without("ip"), R"(no "ip")"},
      {"no nwMask", without("nwMask"), R"(no "nwMask")"},
      {"no gateway", without("gateway"), R"(no "gateway")"},
      {"checksum not boolean", badChecksum, R"("hardwareChecksum" is not a boolean)"},
      {"entry not an object", json(3), "not an object"},
  };
  for (const auto& [name, entry, reason] : cases) {
    NetInfos table;
    std::vector<std::string> names;
    // Caught by hand because the text of the failure is checked as well as its type.
    try {
      ReadNetIfConfig(json{{"netIfConfig", {PortEntry("eth0", 0), entry, PortEntry("eth9", 0)}}}, table, names);
      ADD_FAILURE() << name << ": read without a failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << name << ": " << e.what();
    }
    // Nothing is rolled back on failure: the entry read before the bad one is still in the table.
    // A caller that catches the exception holds a partly filled table.
    EXPECT_EQ(table.count("eth0"), 1u) << name;
    EXPECT_EQ(table.count("eth9"), 0u) << name << ": read past the bad entry";
    // The names are filled separately from the table, so each is checked for the entry after the
    // bad one.
    EXPECT_EQ(std::count(names.begin(), names.end(), "eth9"), 0) << name << ": read past the bad entry";
  }
}

TEST(InterfaceTable, ModeOutsideTheModeNamesIsRefusedWhereShown) {
  NetInfo record;
  // A new record has no mode at all, and that is refused like a mode out of range, not taken as 0.
  EXPECT_THROW(CheckedModeIndex(record), std::runtime_error);
  // 3 is one past 2, the highest mode accepted above, and -1 is one below 0. The low 32 bits of 1
  // << 40 are all zero, so narrowing to a 32-bit int before the range check would turn it into
  // mode 0 and let it pass.
  for (long long mode : {-1LL, 3LL, 1LL << 40}) {
    record.mode = mode;
    EXPECT_THROW(CheckedModeIndex(record), std::runtime_error) << mode;
  }
}

// When throws is set, the members after it are not looked at.
struct VerdictCase {
  const char* name;
  json answer;
  bool throws;
  bool success;
  std::string code;
  std::optional<std::string> message;
};

TEST(ConfigVerdict, OnlyTheNumber200SucceedsAndARefusalKeepsItsCode) {
  // 200.0 succeeds because it is equal as a number, yet its code keeps the form 200.0. The text
  // "200" is refused, and its code keeps the quotes that show why. A message is given only for a
  // refusal: the "ok" beside 200 is dropped, text comes without quotes, other values as compact
  // JSON, and a null msg becomes the word null, unlike a missing one.
  const VerdictCase cases[] = {
      {"200", {{"code", 200}, {"msg", "ok"}}, false, true, "200", std::nullopt},
      {"200 without msg", {{"code", 200}}, false, true, "200", std::nullopt},
      {"200.0", {{"code", 200.0}}, false, true, "200.0", std::nullopt},
      {"failure", {{"code", 500}, {"msg", "端口忙"}}, false, false, "500", "端口忙"},
      {"\"200\" as text", {{"code", "200"}, {"msg", "text"}}, false, false, "\"200\"", "text"},
      {"msg not text", {{"code", 1}, {"msg", {{"why", 1}}}}, false, false, "1", R"({"why":1})"},
      {"msg null", {{"code", 1}, {"msg", nullptr}}, false, false, "1", "null"},
      {"failure without msg", {{"code", 404}}, false, false, "404", std::nullopt},
      {"no code", {{"msg", "x"}}, true, false, "", std::nullopt},
  };
  for (const auto& [name, answer, throws, success, code, message] : cases) {
    if (throws) {
      EXPECT_THROW(JudgeConfigAnswer(answer), std::runtime_error) << name;
      // There is no verdict to compare when the answer has no code.
      continue;
    }
    const ConfigVerdict verdict = JudgeConfigAnswer(answer);
    EXPECT_EQ(verdict.success, success) << name;
    EXPECT_EQ(verdict.code, code) << name;
    EXPECT_EQ(verdict.message, message) << name;
  }
}

}  // namespace
}  // namespace obrindel

namespace obrindel {
namespace {

// Where the two ways of reading an answer differ, or "" where they agree.
std::string Difference(const Reply& a, const Reply& b) {
  // Unset members get marks of their own, -99 for the mode and "-" for the others, so that a
  // member left unset by one reader and read as empty text by the other counts as a difference.
  const auto record = [](const NetInfo& info) {
    return std::to_string(info.mode.value_or(-99)) + "|" + info.ipMode.value_or("-") + "|" + info.ip.value_or("-") + "|" +
           info.nwMask.value_or("-") + "|" + info.gateway.value_or("-") + "|" +
           (info.hardwareChecksum ? (*info.hardwareChecksum ? "on" : "off") : "-");
  };
  // Names are written in the order received with their repeats, then the records by key. This way
  // a duplicate name shows both in the list and in whose values were kept.
  const auto table = [&](const PortTable& ports) {
    std::string text = ports.listed ? "listed:" : "unlisted:";
    for (const auto& name : ports.names) text += name + ",";
    for (const auto& [name, info] : ports.ports) text += name + "=" + record(info) + ";";
    return text;
  };
  // Covers the problem text too, so two readers that refuse the same answer for different reasons
  // do not agree. A member added to Reply has to be added here, or differences in it go unseen.
  const auto whole = [&](const Reply& reply) {
    return std::to_string(static_cast<int>(reply.outcome)) + " " + reply.problem + " " + table(reply.ports) + " " +
           (reply.verdict.success ? "ok " : "refused ") + reply.verdict.code + " " + reply.verdict.message.value_or("<none>") + " " +
           reply.configurationAnswer.value_or("<none>");
  };
  // Both texts are returned on a difference, so the failure message shows what each reader made of
  // the answer.
  return whole(a) == whole(b) ? std::string() : whole(a) + "\n  vs " + whole(b);
}

// Answers in the plain form are read in one pass, anything else through a document: both ways
// read every answer alike.
TEST(ReplyReader, ReadsEveryAnswerAsADocumentWould) {
  // No expected results are listed: reading through a document is the measure, and the table only
  // has to reach many paths. A new row needs nothing but the answer. The second row is also used
  // by its index after the loop, so rows should not be put before it.
  const char* const answers[] = {
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 1, "ipMode": 0, "ip": "192.0.2.1", "nwMask": "255.255.255.0", "gateway": "192.0.2.254", "hardwareChecksum": true}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 1, "ipMode": null, "ip": 5, "nwMask": true, "gateway": "网关", "extra": {"a": [1, {"b": 2}]}}], "ts": [1]})",
      R"({"method": "GET", "netIfConfig": [{"name": "p", "mode": 0, "ipMode": 0, "ip": "", "nwMask": "", "gateway": ""}, {"name": "p", "mode": 2, "ipMode": 0, "ip": "", "nwMask": "", "gateway": ""}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 18446744073709551615, "ipMode": 0, "ip": "", "nwMask": "", "gateway": ""}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": -1, "ipMode": 0.5, "ip": "", "nwMask": "", "gateway": ""}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 1, "ipMode": 0, "ip": "a\"b", "nwMask": "\n", "gateway": ""}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "name": "eth1", "mode": 1, "ipMode": 0, "ip": "", "nwMask": "", "gateway": ""}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "ipMode": 0, "ip": "", "nwMask": "", "gateway": ""}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": "1", "ipMode": 0, "ip": "", "nwMask": "", "gateway": ""}]})",
      R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 1, "ipMode": 0, "ip": "", "nwMask": "", "gateway": "", "hardwareChecksum": 1}]})",
      R"({"method": "GET", "netIfConfig": [3]})",
      R"({"method": "GET", "netIfConfig": {"eth0": 1}})",
      R"({"method": "GET", "netIfConfig": []})",
      R"({"method": "GET"})",
      R"({"method": "GET", "method": "POST", "code": 200})",
      R"({"method": "get", "netIfConfig": []})",
      R"({"method": 7})",
      R"({"method": "PO\"ST"})",
      R"({"netIfConfig": []})",
      R"({"method": "POST", "code": 200, "msg": "ok"})",
      R"({"method": "POST", "code": 200.0})",
      R"({"method": "POST", "code": "200", "msg": "text"})",
      R"({"method": "POST", "code": 503, "msg": {"why": [1, 2]}})",
      R"({"method": "POST", "code": 503, "msg": null})",
      R"({"method": "POST", "code": 503, "msg": 12})",
      R"({"method": "POST", "code": 503})",
      R"({"method": "POST", "code": true, "msg": "端口忙"})",
      R"({"method": "POST", "code": "a\tb", "msg": "x"})",
      R"({"method": "POST", "msg": "x"})",
      R"({"method": "POST", "code": 18446744073709551615, "msg": "x"})",
      R"({"code": 200, "msg": "ok", "method": "POST", "code": 500})",
      R"({"method": "GET", "netIfConfig": []} trailing)",
      "",
      "{\"method\": \"GET\", \"netIfConfig\": [], \"x\": \"\xff\"}",
      R"([1, 2])",
      // At the edges of the quick walk.
      "\xEF\xBB\xBF{\"method\": \"POST\", \"code\": 200}",
      "{\"method\":\"POST\",\r\n\t\"code\":200}",
      R"({"method": "POST", "code": -0, "msg": "x"})",
      R"({"method": "POST", "code": 01, "msg": "x"})",
      R"({"method": "POST", "code": 1e3, "msg": "x"})",
      R"({"method": "POST", "code": 999999999999999999, "msg": "x"})",
      R"({"method": "POST", "code": -9999999999999999999, "msg": "x"})",
      R"({"method": "POST", "code": 503, "msg": "\u7aef\u53e3"})",
      R"({"method": "POST", "code": 503, "msg": "端口已锁定"})",
      "{\"method\": \"POST\", \"code\": 503, \"msg\": \"\xC0\xAF\"}",
      "{\"method\": \"POST\", \"code\": 503, \"msg\": \"\xED\xA0\x80\"}",
      R"({"method": "POST", "code": 503, "msg": truex})",
      R"({"method": "POST", "code": 503, "msg": "x",})",
      R"({"method": "POST", "code": 503 "msg": "x"})",
      R"({"method": "POST", "code": 503, "x": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
      R"({"method": "POST", "code": 503)",
      R"({"method": "POST", "code": 503}})",
  };
  for (const char* answer : answers) {
    // Each answer is read as a reply to both kinds of request, whatever its method says, so
    // answers of the wrong kind are compared as well.
    for (const bool query : {true, false}) {
      for (const bool compact : {true, false}) {
        EXPECT_EQ(Difference(ReadReply(answer, query, compact), ReadReplyThroughDocument(answer, query, compact)), "")
            << answer << (query ? " to a query" : " to a configuration") << (compact ? ", compact" : "");
      }
    }
  }
  // And the plain form is read to the end.
  const Reply plain = ReadReply(answers[1], true);
  // Agreement alone would also hold if both readers refused everything, so one answer is checked
  // for its content. The assertion has to come first, as at() throws when the port was not read.
  ASSERT_EQ(plain.outcome, Reply::Outcome::kPorts) << plain.problem;
  // The gateway is kept as JSON and so has its quotes, and the null ipMode below becomes the four
  // letters null, which is not the same as unset.
  EXPECT_EQ(*plain.ports.ports.at("eth0").gateway, "\"网关\"");
  EXPECT_EQ(*plain.ports.ports.at("eth0").ipMode, "null");
}

// The quick walk takes what devices write, and leaves everything else to the JSON library.
TEST(ReplyReader, WalksThePlainFormQuicklyAndNothingElse) {
  // Writes each event down as a short word with a space after it. Keys end in a colon and texts
  // stand in single quotes, so a key and a text with the same letters cannot be confused.
  struct Events : JsonEvents {
    bool StartObject() override { return Add("{"); }
    bool Key(std::string_view name) override { return Add(std::string(name) + ":"); }
    bool EndObject() override { return Add("}"); }
    bool StartArray() override { return Add("["); }
    bool EndArray() override { return Add("]"); }
    bool Text(std::string_view value) override { return Add("'" + std::string(value) + "'"); }
    bool Number(long long value) override { return Add(std::to_string(value)); }
    bool Boolean(bool value) override { return Add(value ? "T" : "F"); }
    bool Null() override { return Add("N"); }
    bool Add(const std::string& event) {
      seen += event + " ";
      return true;
    }
    std::string seen;
  };
  // A number of 18 digits is walked and one of 19 is not, although 1999999999999999999 would still
  // fit a long long: the limit goes by digits, not by value. Space around the value is allowed, a
  // second value after it is not. A name given twice in one object is left to the other reader,
  // while the same name in nested or neighbouring objects is walked.
  const struct {
    const char* json;
    const char* events;  // nullptr: not walked
  } cases[] = {
      {R"({"method": "GET", "netIfConfig": [{"name": "网口一", "mode": 2, "hardwareChecksum": false, "ip": null}]})",
       "{ method: 'GET' netIfConfig: [ { name: '网口一' mode: 2 hardwareChecksum: F ip: N } ] } "},
      {" [ -12 , 0, 999999999999999999, true, {}, [] ]\n", "[ -12 0 999999999999999999 T { } [ ] ] "},
      {"1999999999999999999", nullptr},  // 19 digits
      {"-0", nullptr},
      {"0.5", nullptr},
      {"\"a\\nb\"", nullptr},
      {"\xEF\xBB\xBF{}", nullptr},
      {"\"\xFF\"", nullptr},
      {"{} {}", nullptr},
      {"", nullptr},
      {"{\"a\": tru}", nullptr},
      {R"({"a": {"a": 1}, "b": [{"a": 2}, {"a": 3}]})", "{ a: { a: 1 } b: [ { a: 2 } { a: 3 } ] } "},
      {R"({"a": 1, "b": 2, "a": 3})", nullptr},
      {R"([{"a": 1}, {"b": {"c": 1, "c": 1}}])", nullptr},
  };
  for (const auto& row : cases) {
    // Made anew for each row, since the recorded events add up.
    Events events;
    const bool walked = WalkPlainJson(row.json, events);
    EXPECT_EQ(walked, row.events != nullptr) << row.json;
    // The check above does not end the test when it fails, so both conditions are needed:
    // comparing a string with a null pointer would be undefined. Events from a walk that was given
    // up are not compared.
    if (walked && row.events != nullptr) {
      EXPECT_EQ(events.seen, row.events) << row.json;
    }
  }
}

// Text is looked at several bytes at a time: whatever its length and wherever in it a byte that
// needs a closer look stands, text of the plain kind is taken as it is, and no other.
TEST(ReplyReader, WalksTextOfEveryLengthByWhatEachOfItsBytesIs) {
  struct Texts : JsonEvents {
    bool StartObject() override { return true; }
    bool Key(std::string_view) override { return true; }
    bool EndObject() override { return true; }
    bool StartArray() override { return true; }
    bool EndArray() override { return true; }
    // Only text values are recorded, and they are copied into strings, so the comparison after the
    // walk does not depend on how long the view stays valid. The comma runs the copy first and
    // then returns true.
    bool Text(std::string_view value) override { return seen.emplace_back(value), true; }
    bool Number(long long) override { return true; }
    bool Boolean(bool) override { return true; }
    bool Null() override { return true; }
    std::vector<std::string> seen;
  };
  // DEL is a control character but JSON allows it unescaped, so it is walked; the unit separator,
  // 0x1F, is the highest byte that JSON does not allow so. The character cut short is followed by
  // a y or by the closing quote, neither of which can continue it.
  const struct {
    const char* name;
    std::string bytes;
    bool walked;
  } kinds[] = {
      {"a Chinese character", "\xE7\xBD\x91", true},
      {"DEL", "\x7F", true},
      {"a backslash", "\\", false},
      {"a line break", "\n", false},
      {"a unit separator", "\x1F", false},
      {"a byte that starts no character", "\xFF", false},
      {"a character cut short", "\xE7\xBD", false},
  };
  for (const auto& kind : kinds) {
    // Up to 20 plain bytes with the special one at each place among them: 231 texts for each kind.
    // That covers the special byte at different places in an eight-byte block and in a shorter
    // rest at the end.
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        // With at = 2 and length = 5, DEL gives xx, the DEL byte and yyy. When at equals length
        // the special bytes stand last, right before the closing quote. Different letters before
        // and after would show a piece that was lost or moved.
        const std::string text = std::string(at, 'x') + kind.bytes + std::string(length - at, 'y');
        Texts events;
        const bool walked = WalkPlainJson("{\"k\": \"" + text + "\"}", events);
        EXPECT_EQ(walked, kind.walked) << kind.name << " after " << at << " of " << length << " bytes";
        if (walked) {
          // Exactly one text is expected: the key k arrives through Key and is not recorded.
          EXPECT_EQ(events.seen, std::vector<std::string>{text}) << kind.name << " after " << at;
        }
      }
    }
  }
}

// An object that gives a member twice says nothing sure: the library would keep the last copy. No
// reader takes such a message, however deep the object and however the name is spelt; the same
// name in another object is no repeat.
TEST(MessageReader, NoReaderTakesAMessageThatGivesAMemberTwice) {
  // Each member begins with a comma, so the result can only follow a member already written. A
  // count of 80 gives m0 to m79, which makes an object large enough to test a search for repeats
  // that works differently for few names and for many.
  const auto members = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += ", \"m" + std::to_string(i) + "\": " + std::to_string(i);
    return text;
  };
  // The members a port entry needs besides its name and mode, without braces, so that a case can
  // add a repeat before or after them.
  const std::string entry = R"("ipMode": 0, "ip": "", "nwMask": "", "gateway": "")";
  const struct {
    const char* name;
    std::string payload;
    std::string why;  // empty: readable
  } cases[] = {
      {"code", R"({"method": "POST", "code": 500, "code": 200, "msg": "x"})", R"(not a message: "code" is given twice)"},
      {"method", R"({"method": "POST", "code": 200, "method": "GET", "netIfConfig": []})",
       R"(not a message: "method" is given twice)"},
      {"a member nobody reads", R"({"method": "POST", "code": 200, "x": 1, "x": 1})", R"(not a message: "x" is given twice)"},
      {"in a port entry", R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 1, )" + entry + R"(}, {"name": "eth1", "mode": 1, "mode": 2, )" + entry + "}]}",
       R"(not a message: "mode" is given twice in ["netIfConfig"][1])"},
      {"a member of a port entry nobody reads", R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 1, "v": 1, )" + entry + R"(, "v": 1}]})",
       R"(not a message: "v" is given twice in ["netIfConfig"][0])"},
      {"deeper", R"({"method": "POST", "code": 200, "x": [0, {"y": {"a": 1, "a": [2]}}]})",
       R"(not a message: "a" is given twice in ["x"][1]["y"])"},
      {"in a discovery answer", R"({"ipAddr": "10.0.0.2", "ipAddr": "10.0.0.3"})", R"(not a message: "ipAddr" is given twice)"},
      {"in a discovery answer, deeper", R"({"ipAddr": "10.0.0.2", "more": {"a": 1, "a": 1}})",
       R"(not a message: "a" is given twice in ["more"])"},
      {"spelt with an escape", R"({"method": "POST", "code": 500, "co\u0064e": 200})", R"(not a message: "code" is given twice)"},
      {"both spelt with escapes", R"({"method": "POST", "\u0063ode": 500, "co\u0064e": 200})", R"(not a message: "code" is given twice)"},
      {"in Chinese, once escaped", R"({"method": "POST", "code": 200, "网口": 1, "\u7f51\u53e3": 2})", R"(not a message: "网口" is given twice)"},
      {"a name to escape", R"({"method": "POST", "code": 200, "a\u001b[2J": 1, "a\u001b[2J": 2})",
       R"(not a message: "a\u001b[2J" is given twice)"},
      {"the empty name", R"({"": 1, "method": "POST", "code": 200, "": 2})", R"(not a message: "" is given twice)"},
      {"after many members", R"({"method": "POST", "code": 200)" + members(80) + R"(, "m3": 3})", R"(not a message: "m3" is given twice)"},
      {"in a discovery answer, after many members", R"({"ipAddr": "10.0.0.2")" + members(80) + R"(, "ipAddr": "10.0.0.3"})",
       R"(not a message: "ipAddr" is given twice)"},
      // Readable: no object gives a member twice.
      {"a name in each port entry", R"({"method": "GET", "netIfConfig": [{"name": "eth0", "mode": 1, )" + entry + R"(}, {"name": "eth1", "mode": 1, )" + entry + "}]}", ""},
      {"the same name inside its own value", R"({"method": "POST", "code": 200, "x": {"x": {"code": 500}}})", ""},
      {"the same name in objects side by side", R"({"method": "POST", "code": 200, "a": {"b": 1}, "c": [{"b": 2}, {"b": 3}]})", ""},
      {"names that differ in case", R"({"method": "POST", "code": 200, "Code": 500, "CODE": 500})", ""},
      {"a name and its start", R"({"method": "POST", "code": 200, "cod": 500, "co\u0064es": 1, "code ": 2})", ""},
      {"a name as a value", R"({"method": "POST", "code": 200, "msg": "code"})", ""},
      {"many members", R"({"method": "POST", "code": 200)" + members(80) + "}", ""},
      {"a discovery answer with many members", R"({"ipAddr": "10.0.0.2")" + members(80) + "}", ""},
  };
  for (const auto& row : cases) {
    const std::optional<json> message = DecodeMessage(row.payload);
    const Announcement announced = ReadAnnouncement(row.payload);
    if (row.why.empty()) {
      // Stops the test here, since the lines below dereference the message.
      ASSERT_TRUE(message.has_value()) << row.name << ": " << DecodeFailure(row.payload);
      // Without an ipAddr both sides are empty, so this holds for the port and configuration
      // answers too.
      EXPECT_EQ(announced.address, message->value("ipAddr", "")) << row.name;
      // Discovery answers have no method, and the reply reader is not meant for them.
      if (!message->contains("method")) continue;
      // The reader is told the kind of request that fits the answer, so that a readable payload is
      // not judged as a reply to the wrong question.
      const bool query = (*message)["method"] == "GET";
      for (const bool compact : {true, false}) {
        const Reply reply = ReadReply(row.payload, query, compact);
        EXPECT_NE(reply.outcome, Reply::Outcome::kUnreadable) << row.name << ": " << reply.problem;
        EXPECT_EQ(Difference(reply, ReadReplyThroughDocument(row.payload, query, compact)), "") << row.name;
      }
      continue;
    }
    EXPECT_FALSE(message.has_value()) << row.name;
    EXPECT_EQ(DecodeFailure(row.payload), row.why) << row.name;
    EXPECT_EQ(announced.outcome, Announcement::Outcome::kNotAMessage) << row.name;
    // A repeat has to be refused whatever was asked, so the answer is read as a reply to both
    // kinds of request, not only to the one that fits its method.
    for (const bool query : {true, false}) {
      for (const bool compact : {true, false}) {
        // Both readers' results are put into one list, which lives until the loop ends, so the
        // references stay valid. Both have to give the same reason as DecodeFailure, word for
        // word.
        for (const Reply& reply : {ReadReply(row.payload, query, compact), ReadReplyThroughDocument(row.payload, query, compact)}) {
          EXPECT_EQ(reply.outcome, Reply::Outcome::kUnreadable) << row.name;
          EXPECT_EQ(reply.problem, row.why) << row.name;
          // A refused message must not leave a configuration answer behind, even when a code was
          // read before the repeat was found.
          EXPECT_FALSE(reply.configurationAnswer.has_value()) << row.name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace obrindel
