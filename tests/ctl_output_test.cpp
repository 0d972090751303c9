// What obrindelctl writes for people and for programs: in the reader's language, lined up on a
// terminal, escaped without ambiguity, safe in a spreadsheet, and saying what went wrong. The
// real program against devices the test plays, over real sockets in the test's namespace.
#include "engine/Language.h"
#include "emulator/DeviceMessages.h"
#include "net/MessageWriter.h"
#include "tests/support/CtlRun.h"
#include "tests/support/NamespaceSetting.h"
#include "tests/support/PlayedDevice.h"
#include "tests/support/TestNetwork.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;
using Reply = PlayedDevice::Reply;
using emulator::ConfigAnswer;
using emulator::PortEntry;
using emulator::QueryAnswer;

class CtlOutput : public ::testing::Test {
 protected:
  void SetUp() override { network.AddLocalRange("10.84.0.0/16"); }
  TestNetwork network;
};

// A device answering every query with `ports` and every configuration with `verdict`.
PlayedDevice Answering(const std::string& address, const nlohmann::ordered_json& ports, const std::string& verdict = {}) {
  return PlayedDevice(address, [ports = WriteMessage(ports), verdict](int, const FakeDevice::Request& request) {
    const bool query = request.payload.find("\"GET\"") != std::string::npos;
    return Reply{0ms, query ? ports : (verdict.empty() ? std::optional<std::string>() : verdict)};
  });
}

ProgramRun RunCtlIn(const char* lang, std::vector<std::string> args) {
  // The language of the child is its environment's: set for it, and put back after.
  const char* before = std::getenv("LANG");
  const std::string saved = before ? before : "";
  setenv("LANG", lang, 1);
  unsetenv("LANGUAGE");
  ProgramRun run = RunCtl(std::move(args));
  before ? setenv("LANG", saved.c_str(), 1) : unsetenv("LANG");
  return run;
}

// The language both programs speak under each setting (the window's: tests/window-language).
TEST(CtlLanguage, IsTheOneTheWindowChooses) {
  const struct {
    Language language;
    const char *list, *all, *messages, *lang;
  } cases[] = {
      {Language::kEnglish, "en", "", "", "en_US.UTF-8"},
      {Language::kEnglish, "", "", "", "en_US.UTF-8"},
      {Language::kEnglish, "", "", "", "de_DE.UTF-8"},
      {Language::kEnglish, "en", "", "", "zh_CN.UTF-8"},
      {Language::kEnglish, "", "en_GB.UTF-8", "", "zh_CN.UTF-8"},
      {Language::kEnglish, "en", "", "", "C"},
      {Language::kChinese, "", "", "", "C.UTF-8"},
      {Language::kChinese, "", "", "", "POSIX"},
      {Language::kChinese, "", "", "", "zh_CN.UTF-8"},
      {Language::kChinese, "", "", "", "zh_TW.UTF-8"},
      {Language::kChinese, "de:zh_CN", "", "", "de_DE.UTF-8"},
      {Language::kChinese, "", "", "", ""},
      {Language::kChinese, "", "", "zh_CN.UTF-8", "en_US.UTF-8"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(LanguageOf(row.list, row.all, row.messages, row.lang), row.language)
        << "LANGUAGE=" << row.list << " LC_ALL=" << row.all << " LC_MESSAGES=" << row.messages << " LANG=" << row.lang;
  }
}

// People read modes in their language, and names that take two columns a character line up.
TEST_F(CtlOutput, LinesForPeopleAreInTheirLanguageAndLineUp) {
  const PlayedDevice device = Answering("10.84.1.1", QueryAnswer({PortEntry("eth0", 2, true), PortEntry("网口一", 0), PortEntry("a\\x01", 1)}));
  const struct {
    const char* lang;
    std::vector<std::string> lines;
  } cases[] = {
      {"C.UTF-8", {"  eth0    mode 2 (视频编码器连接接口), checksum on", "  网口一  mode 0 (业务接口)", "  a\\\\x01  mode 1 (数据通道接口)"}},
      {"zh_CN.UTF-8", {"  eth0    mode 2 (视频编码器连接接口), checksum on", "  网口一  mode 0 (业务接口)", "  a\\\\x01  mode 1 (数据通道接口)"}},
      {"en_US.UTF-8", {"  eth0    mode 2 (video-encoder), checksum on", "  网口一  mode 0 (service)", "  a\\\\x01  mode 1 (data-channel)"}},
      {"de_DE.UTF-8", {"  eth0    mode 2 (video-encoder), checksum on", "  网口一  mode 0 (service)", "  a\\\\x01  mode 1 (data-channel)"}},
  };
  for (const auto& row : cases) {
    const ProgramRun run = RunCtlIn(row.lang, {"ports", "10.84.1.1"});
    EXPECT_EQ(run.status, 0) << row.lang << ": " << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    lines.erase(lines.begin());
    EXPECT_EQ(lines, row.lines) << row.lang;
  }
  // Programs read the same in every language: the number, and the mode's stable name.
  const auto timeless = [](const std::string& lines) { return std::regex_replace(lines, std::regex(R"("elapsedMs": \d+)"), "\"elapsedMs\": *"); };
  EXPECT_EQ(timeless(RunCtlIn("en_US.UTF-8", {"ports", "10.84.1.1", "--json"}).out), timeless(RunCtlIn("C.UTF-8", {"ports", "10.84.1.1", "--json"}).out));
}

// A refusal says the device's code, a cell that a spreadsheet would run as a formula is text, a
// backslash of the device's own reads otherwise than an escape, and nothing of the JSON library's
// own words reaches a person.
TEST_F(CtlOutput, WhatADeviceSaysIsShownWithoutAmbiguity) {
  const PlayedDevice formula = Answering("10.84.2.1", QueryAnswer({}), WriteMessage(ConfigAnswer(403, "=cmd|' /C calc'!A0")));
  const PlayedDevice textCode = Answering("10.84.2.2", QueryAnswer({}), R"({"method": "POST", "code": "200", "msg": "ok"})");
  const PlayedDevice backslash = Answering("10.84.2.3", QueryAnswer({}), WriteMessage(ConfigAnswer(409, "busy \\x1b")));
  const PlayedDevice garbage("10.84.2.4", [](int, const FakeDevice::Request&) { return Reply{0ms, "{\"method\": \"POST\", \"msg\": \"\x1b[2J"}; });
  const std::vector<std::string> set = {"set", "10.84.2.1", "10.84.2.2", "10.84.2.3", "10.84.2.4", "--port", "eth0", "--mode", "1",
                                        "--checksum", "on", "--parallel", "1", "--retries", "0", "--timeout", "300ms"};
  const struct {
    const char* format;
    std::vector<std::string> shows;
  } cases[] = {
      {"--help",
       {"10.84.2.1 eth0: refused (configure, code 403): =cmd|' /C calc'!A0 [",
        "10.84.2.2 eth0: refused (configure, code \"200\"): ok [", "10.84.2.3 eth0: refused (configure, code 409): busy \\\\x1b [",
        "10.84.2.4 eth0: invalid (configure): the device's answer cannot be read: not a message: the JSON goes wrong at byte "}},
      {"--csv",
       {",refused,configure,'=cmd|' /C calc'!A0,1,", ",refused,configure,ok,1,", ",refused,configure,busy \\\\x1b,1,"}},
      {"--json", {R"("code": 403, "changed": false})", R"("code": "\"200\"")", R"("message": "busy \\x1b")"}},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = set;
    if (std::string(row.format) != "--help") args.push_back(row.format);
    const ProgramRun run = RunCtl(args);
    EXPECT_EQ(run.status, 1) << row.format;
    for (const std::string& shown : row.shows) EXPECT_NE(run.out.find(shown), std::string::npos) << row.format << ": " << shown << "\n" << run.out;
    EXPECT_EQ(run.out.find("json.exception"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("json.exception"), std::string::npos) << run.err;
  }
}

// The summary counts lines and devices each as what they are; a name from a file that does not
// resolve is found by its file and line; a reply port that is taken is named.
TEST_F(CtlOutput, WhatWentWrongIsSaidWithWhereAndWhatToDo) {
  const PlayedDevice ok = Answering("10.84.3.1", QueryAnswer({PortEntry("eth0", 0, true), PortEntry("eth1", 0, true)}),
                                    WriteMessage(ConfigAnswer(200, "ok")));
  const PlayedDevice refusing = Answering("10.84.3.2", QueryAnswer({}), WriteMessage(ConfigAnswer(503, "locked")));
  const std::string plant = "device,port,mode,checksum\n10.84.3.1,eth0,1,on\n10.84.3.1,eth1,1,on\n10.84.3.2,eth0,1,on\n"
                            "10.84.3.2,eth1,1,on\nplc-nowhere,eth0,1,on\n";
  const ProgramRun run = RunCtl({"set", "--from", "-", "--json", "--retries", "0", "--timeout", "300ms"}, plant);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("obrindelctl: 3 of 5 lines failed, on 2 of 3 devices\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(R"("message": "standard input:6: plc-nowhere: )"), std::string::npos) << run.out;

  asio::io_context io;
  const asio::ip::udp::socket taken(io, {asio::ip::udp::v4(), 27305});
  const ProgramRun busy = RunCtl({"ports", "10.84.3.1", "--reply-port", "27300-27310"});
  EXPECT_EQ(busy.status, 2);
  EXPECT_EQ(busy.err,
            "obrindelctl: reply ports: port 27305 cannot be bound: Address already in use\n"
            "obrindelctl: no answers can be received at --reply-port's ports, which another program holds or this one may not use: "
            "give a range that nothing else uses, or leave --reply-port out for ports the system chooses; nothing sent\n");
}

// Reply ports that the system may give any socket are warned of, in one line before anything is
// sent, and the run goes on; ports beside the system's range are not.
TEST_F(CtlOutput, ReplyPortsThatTheSystemGivesOutAreWarnedOf) {
  const EphemeralRange ephemeral("40000 40999");
  const auto warning = [](const std::string& ports) {
    return "obrindelctl: warning: --reply-port " + ports +
           " overlaps the system's ephemeral ports 40000-40999, which it gives to any program's socket that asks for a free "
           "port: one may be taken when it is wanted; give ports outside them\n";
  };
  const struct {
    const char* given;
    std::string warned;
  } cases[] = {
      {"40990-41010", warning("40990-41010")},
      {"39993", warning("39993-40000")},
      {"40999", warning("40999-41006")},
      {"39000-42000", warning("39000-42000")},
      {"39992", ""},
      {"41000-41007", ""},
      {"27000", ""},
  };
  for (const auto& row : cases) {
    const ProgramRun run = RunCtl({"ports", "10.84.5.1", "--dry-run", "--reply-port", row.given});
    EXPECT_EQ(run.status, 0) << row.given << ": " << run.err;
    EXPECT_EQ(run.err, row.warned) << row.given;
  }

  // The run's own sockets bound to port 0 are given none of its reply ports, which the range holds
  // all the same: as warned, they could be, and the run would fail for it.
  const NamespaceSetting reserved("/proc/sys/net/ipv4/ip_local_reserved_ports", "40500-40507");
  const PlayedDevice first = Answering("10.84.5.1", QueryAnswer({PortEntry("eth0", 1, true)}));
  const PlayedDevice second = Answering("10.84.5.2", QueryAnswer({PortEntry("eth0", 2, false)}));
  const ProgramRun run = RunCtl({"ports", "10.84.5.1", "10.84.5.2", "--reply-port", "40500", "--csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 3u) << run.out;
  EXPECT_EQ(run.err, warning("40500-40507"));
}

}  // namespace
}  // namespace obrindel::testing
