// Device files as obrindelctl reads them. The reader in-process: a table of inputs, each fed
// whole and a byte at a time, inputs without end, and files that cannot be read; which targets a
// command keeps of all its sources. Then the real program against the emulator: input that
// cannot be used sends nothing, and a record of results restores what it records.
#include "ctl/Arguments.h"
#include "ctl/InputText.h"
#include "ctl/Targets.h"
#include "emulator/DeviceMessages.h"
#include "net/DeviceAddress.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace obrindel::ctl {
namespace {

// Larger than any buffer or text, so in Serving() std::min never settles on it and a read is
// limited only by the buffer and by what is left.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

// Serves `text` in pieces of at most `piece` bytes, as a pipe may, counting what it served.
ReadBytes Serving(const std::string& text, std::size_t piece, std::size_t& served) {
  // The reader keeps references to `text` and `served`, so both must outlive it. Callers hold them
  // as locals, and a temporary string would dangle after the full expression.
  served = 0;
  return [&text, piece, &served](char* buffer, std::size_t size) {
    // The count is 0 once everything is served, which the reader takes as the end. `served` grows
    // only by this count, so it cannot pass text.size() and the subtraction cannot wrap.
    const std::size_t count = std::min({size, piece, text.size() - served});
    std::memcpy(buffer, text.data() + served, count);
    served += count;
    return count;
  };
}

// "plant.csv:2 10.80.0.1 eth0 1 on", with "-" for what a target leaves to the options.
std::vector<std::string> Described(const std::vector<Target>& targets) {
  // Flattening targets to text lets a failed comparison print readable lines, and spares the tests
  // an equality operator for Target.
  std::vector<std::string> lines;
  for (const Target& target : targets) {
    // The mode is printed as its number, so a file's "service" and 0 both show as 0. A checksum
    // has three states: on, off, and "-" for one the source did not give, which must not be
    // confused with off.
    std::string line = target.origin + " " + target.device + " " + target.port.value_or("-") + " " +
                       (target.mode ? std::to_string(*target.mode) : "-") + " " +
                       (target.checksum ? (*target.checksum ? "on" : "off") : "-");
    lines.push_back(line);
  }
  return lines;
}

// The outcome of one read: either targets with the notice of what was left out, or the error
// alone. Nothing read before an error is kept here.
struct Read {
  std::vector<std::string> targets;
  std::string leftOut;
  std::string error;
};

// Reads a text held in memory under the name plant.csv, which therefore begins the expected
// origins and messages. Only InputError becomes a result; any other exception escapes and fails
// the test.
Read ReadText(const std::string& text, FileUse use, std::size_t piece = kWhole) {
  std::size_t served = 0;
  try {
    // `text`, `served` and the reader all live until ReadTargets() returns, as Serving() needs.
    const FileTargets listed = ReadTargets(Serving(text, piece, served), "plant.csv", use);
    return {Described(listed.targets), listed.leftOut, {}};
  } catch (const InputError& e) {
    return {{}, {}, e.what()};
  }
}

const std::string kPortsHeader = "device,address,result,message,tries,elapsedMs,port,mode,modeName,checksum\n";
const std::string kSetHeader =
    "device,address,port,mode,checksum,checksumFrom,result,step,message,tries,elapsedMs,readMode,readChecksum\n";
const std::string kPortsJson =
    R"({"device": "10.80.0.1", "address": "10.80.0.1", "result": "ok", "message": "", "tries": 1, "elapsedMs": 3, "ports": [)"
    R"({"name": "eth0", "mode": 0, "modeName": "\u4e1a\u52a1\u63a5\u53e3", "checksum": true}, )"
    R"({"name": "eth2", "mode": 2, "modeName": "\u89c6\u9891\u7f16\u7801\u5668\u8fde\u63a5\u63a5\u53e3", "checksum": null}]})"
    "\n"
    R"({"device": "10.80.0.9", "address": "10.80.0.9", "result": "no-answer", "message": "no answer to 3 tries", "tries": 3, "elapsedMs": 900, "ports": []})"
    "\n";

// One row of the table below. The members with defaults stand last, so a row can end after its
// targets. `error` is compared as a beginning, `leftOut` as a whole, and a row that does not say
// otherwise reads for settings.
struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> targets;
  std::string error = {};  // what the message starts with, when the input cannot be used
  std::string leftOut = {};
  FileUse use = FileUse::kSettings;
};

// Taken from the program's own list of modes, so the expected messages follow it when a mode is
// added or renamed.
const std::string kModes = ModeChoices();
// What follows "<origin>: <device> has no port" when a single line is left out. The record test at
// the end expects it from the real program too. kPortlessMany is its counterpart for several
// lines, which the message counts after naming the first.
const std::string kPortless =
    " in these results (it listed none, listed one without a name, or did not answer, when they were recorded): nothing to set for it; left out";
const std::string kPortlessMany =
    " have no port in these results (the devices listed none, listed one without a name, or did not answer, when they were recorded): "
    "nothing to set for them; left out";

// Each row is read twice, whole and in single bytes. The second pass puts a read boundary inside
// each CR LF, byte order mark, multi-byte character and doubled quote, so the reader must carry
// its state from one read to the next.
TEST(TargetFile, ReadsEachFormByItsColumnsAndSaysWhatIsWrongWhere) {
  const Case cases[] = {
      {"a device a line, or positional fields",
       "10.80.0.1\n  10.80.0.2 , eth1 \n\n  # hall 2\n10.80.0.3,eth0,service,on\n10.80.0.4,eth0,,off\n",
       {"plant.csv:1 10.80.0.1 - - -", "plant.csv:2 10.80.0.2 eth1 - -", "plant.csv:5 10.80.0.3 eth0 0 on",
        "plant.csv:6 10.80.0.4 eth0 - off"}},
      {"lines end in LF, CR LF or CR alone",
       "10.80.0.1,eth0\r\n10.80.0.2,eth1\r\r10.80.0.3,eth2\n10.80.0.4,wlan0",
       {"plant.csv:1 10.80.0.1 eth0 - -", "plant.csv:2 10.80.0.2 eth1 - -", "plant.csv:4 10.80.0.3 eth2 - -",
        "plant.csv:5 10.80.0.4 wlan0 - -"}},
      {"a byte order mark, and a header in capitals", "\xEF\xBB\xBF" "DEVICE,PORT\r\n10.80.0.2,eth2\r\n",
       {"plant.csv:2 10.80.0.2 eth2 - -"}},
      {"a header's columns in any order, the others left alone",
       "checksum,Result,mode,address,port,tries,device\non,ok,2,10.80.0.9,eth1,3,10.80.0.1\n,ok,video-encoder,x,eth0,1,plc-7\n",
       {"plant.csv:2 10.80.0.1 eth1 2 on", "plant.csv:3 plc-7 eth0 2 -"}},
      {"a record of ports: a device without a port has nothing to set",
       kPortsHeader + "10.80.0.1,10.80.0.1,ok,,1,3,eth0,0,业务接口,on\n10.80.0.1,10.80.0.1,ok,,1,3,eth2,2,视频编码器连接接口,\n"
                      "10.80.0.9,10.80.0.9,no-answer,no answer to 3 tries,3,900,,,,\nplc-7,10.80.0.7,ok,the answer lists no ports,1,2,,,,\n",
       {"plant.csv:2 10.80.0.1 eth0 0 on", "plant.csv:3 10.80.0.1 eth2 2 -"}, "", "plant.csv:4: 10.80.0.9 and 1 more line" + kPortlessMany},
      {"the same record for ports: every line's device",
       kPortsHeader + "10.80.0.1,10.80.0.1,ok,,1,3,eth0,0,业务接口,on\n10.80.0.1,10.80.0.1,ok,,1,3,eth3,7,,\n"
                      "10.80.0.9,10.80.0.9,no-answer,no answer to 3 tries,3,900,,,,\n",
       {"plant.csv:2 10.80.0.1 - - -", "plant.csv:3 10.80.0.1 - - -", "plant.csv:4 10.80.0.9 - - -"}, "", "", FileUse::kDevices},
      {"a record of a set", kSetHeader + "10.80.0.1,10.80.0.1,eth1,1,off,device,ok,configure,,2,40,,\n",
       {"plant.csv:2 10.80.0.1 eth1 1 off"}},
      {"a record of a search", "device,card,localAddress\n10.80.0.1,lan1,10.80.0.254\n", {"plant.csv:2 10.80.0.1 - - -"}},
      {"quotes: commas, doubled quotes and line breaks inside",
       "\"10.80.0.1\",\"eth 0, \"\"a\"\" side\",1, \"on\" \n10.80.0.2,\"eth\r\n1\",2\n10.80.0.3\n",
       {"plant.csv:1 10.80.0.1 eth 0, \"a\" side 1 on", "plant.csv:2 10.80.0.2 eth\r\n1 2 -", "plant.csv:4 10.80.0.3 - - -"}},
      {"JSON Lines of ports: a target for each port", kPortsJson,
       {"plant.csv:1 10.80.0.1 eth0 0 on", "plant.csv:1 10.80.0.1 eth2 2 -"}, "", "plant.csv:2: 10.80.0.9 has no port" + kPortless},
      {"JSON Lines of ports, one without a name: left out as the device's that did not answer",
       R"({"device": "10.80.0.1", "result": "ok", "ports": [{"name": "", "mode": 1, "checksum": true}, {"name": "eth0", "mode": 0, "checksum": true}]})"
       "\n",
       {"plant.csv:1 10.80.0.1 eth0 0 on"}, "", "plant.csv:1: 10.80.0.1 has no port" + kPortless},
      {"JSON Lines of ports, for ports: a target for each device", kPortsJson,
       {"plant.csv:1 10.80.0.1 - - -", "plant.csv:2 10.80.0.9 - - -"}, "", "", FileUse::kDevices},
      {"JSON Lines of set and find results, and by hand",
       "\xEF\xBB\xBF"
       R"({"device": "10.80.0.1", "address": "10.80.0.1", "port": "eth1", "mode": 1, "checksum": false, "checksumFrom": "given", "result": "ok"})"
       "\n\n# by hand\n"
       R"({"device": "plc-7", "card": "lan1", "localAddress": "10.80.0.254"})"
       "\r\n"
       R"(  {"device": "10.80.0.2", "port": "eth0", "mode": "service", "checksum": "on"})",
       {"plant.csv:1 10.80.0.1 eth1 1 off", "plant.csv:4 plc-7 - - -", "plant.csv:5 10.80.0.2 eth0 0 on"}},
      {"ports reads only the device", "10.80.0.1,eth0,fast,maybe\n10.80.0.2,,7\n",
       {"plant.csv:1 10.80.0.1 - - -", "plant.csv:2 10.80.0.2 - - -"}, "", "", FileUse::kDevices},
      {"the longest line", "#" + std::string(kMaxLineBytes - 1, 'x') + "\n10.80.0.1\n", {"plant.csv:2 10.80.0.1 - - -"}},

      {"semicolons", "device;port;mode;checksum\n10.80.0.1;eth0;1;on\n", {},
       "plant.csv:1: the line separates its fields with ';'; obrindelctl reads commas: save the file as comma-separated values"},
      {"tabs, for ports", "10.80.0.1\teth0\t1\ton\n", {},
       "plant.csv:1: the line separates its fields with tabs; obrindelctl reads commas", "", FileUse::kDevices},
      {"five fields", "10.80.0.1,eth0,1,on\n10.80.0.2,eth0,1,on,extra\n", {},
       "plant.csv:2: 5 fields, but a line without a header holds device[,port[,mode[,checksum]]]; to have further columns left alone, "
       "name every column in a first line (device,port,mode,checksum,...)"},
      {"more fields than the header names", "device,port\n10.80.0.1,eth0,1\n", {}, "plant.csv:2: 3 fields, but the header names 2 columns"},
      {"a header without the device column", "address,port,mode\n10.80.0.1,eth0,1\n", {},
       "plant.csv:1: the header line names no column \"device\"; call the column that lists the devices so"},
      {"a column named twice", "device,port,Port\n10.80.0.1,eth0,eth1\n", {}, "plant.csv:1: the header names the column \"port\" twice"},
      {"an unknown mode", "# a\n\n10.80.0.1,eth0,fast\n", {}, "plant.csv:3: unknown mode \"fast\"; modes are " + kModes},
      {"a recorded mode that cannot be set", kPortsHeader + "10.80.0.1,10.80.0.1,ok,,1,3,eth0,0,业务接口,on\n10.80.0.1,10.80.0.1,ok,,1,3,eth3,7,,on\n",
       {}, "plant.csv:3: mode 7 is none that obrindelctl can set; modes are " + kModes + ": give the line one of them, or take the line out"},
      {"a recorded mode that cannot be set, in JSON", R"({"device": "10.80.0.1", "ports": [{"name": "eth3", "mode": 7}]})", {},
       "plant.csv:1: port \"eth3\": mode 7 is none that obrindelctl can set"},
      {"an unknown checksum setting", "10.80.0.1,eth0,1,yes\n", {}, "plant.csv:1: unknown checksum setting \"yes\"; it is on (开启, On) or off (关闭, Off)"},
      {"no device", "10.80.0.1\n,eth0,1\n", {}, "plant.csv:2: no device: the line's first field is empty"},
      {"a device no rule takes", "10.80.0.01,eth0\n", {},
       "plant.csv:1: \"10.80.0.01\" is neither an IPv4 address in dotted decimal nor a host name"},
      {"not UTF-8", "10.80.0.1,eth\xc3\n", {}, "plant.csv:1: \"eth\\xc3\" is not UTF-8 text: save the file as UTF-8"},
      {"a quote never closed", "10.80.0.1\n10.80.0.2,\"eth0\n10.80.0.3\n", {}, "plant.csv:2: the quote opened here is never closed"},
      {"a quote inside a field", "10.80.0.1,et\"h0\"\n", {}, "plant.csv:1: a quote inside a field that does not start with one"},
      {"text after a closing quote", "10.80.0.1\n10.80.0.2,\"eth0\" x\n", {}, "plant.csv:2: text after the closing quote of a field"},
      {"a quoted field longer than a line", "10.80.0.1,\"" + std::string(40000, 'x') + "\n" + std::string(40000, 'x') + "\"\n", {},
       "plant.csv:1: the quote opened here is not closed within 65,536 bytes"},
      {"a line that is no JSON in JSON Lines", "{\"device\": \"10.80.0.1\"}\n10.80.0.2,eth0\n", {},
       "plant.csv:2: not a JSON object (parse error at line 1, column "},
      {"a JSON array in JSON Lines", "{\"device\": \"10.80.0.1\"}\n[1, 2]\n", {},
       "plant.csv:2: a JSON array, not an object; a line of JSON Lines is one object"},
      {"a JSON member of another type", R"({"device": "10.80.0.1", "port": 5})", {}, "plant.csv:1: \"port\" is a number, not text"},
      {"a JSON line without a device", R"({"port": "eth0"})", {}, "plant.csv:1: no device: the line leaves \"device\" empty"},
      {"a NUL byte", std::string("10.80.0.1\n10.8\0", 15), {}, "plant.csv:2: a NUL byte: this is no text file; a device file is UTF-8 text"},
      {"UTF-16", std::string("\xFF\xFE" "1\0" "0\0" ".\0", 8), {}, "plant.csv:1: the file is UTF-16 text; obrindelctl reads UTF-8: save it as UTF-8"},
      {"a line one byte too long", "10.80.0.1\n#" + std::string(kMaxLineBytes, 'x') + "\n", {},
       "plant.csv:2: the line is longer than 65,536 bytes, the most obrindelctl reads"},
  };
  // Rows that fit run first and those with an error after them, but no row depends on another:
  // ReadText() starts afresh for each.
  for (const Case& row : cases) {
    for (const std::size_t piece : {kWhole, std::size_t{1}}) {
      const Read read = ReadText(row.input, row.use, piece);
      const std::string which = std::string(row.name) + (piece == 1 ? ", a byte at a time" : "");
      // An error leaves the targets empty, so the message is printed here to show why a row
      // expected to fit has none.
      EXPECT_EQ(read.targets, row.targets) << which << ": " << read.error;
      EXPECT_EQ(read.leftOut, row.leftOut) << which;
      // A beginning is enough, because some messages go on with details such as the column of a
      // JSON parse error.
      EXPECT_TRUE(read.error.starts_with(row.error)) << which << ": " << read.error;
      // Needed beside the comparison above: any text starts with an empty string, so an unexpected
      // error in a row that expects none would pass there.
      EXPECT_EQ(read.error.empty(), row.error.empty()) << which;
    }
  }
}

// A checksum setting is spelled alike on the command line and in every form of file: as the
// modes are, by the window's names too (the English window's On and Off), and exactly as written.
TEST(ChecksumSetting, IsTakenByTheSameNamesOnTheCommandLineAndInFiles) {
  // An empty optional marks a spelling that must be refused. "OFF" is refused although "Off" is
  // taken, so matching must not fold case.
  const struct {
    const char* spelling;
    std::optional<bool> setting;  // none: refused
  } cases[] = {
      {"on", true}, {"off", false}, {"开启", true}, {"关闭", false}, {"true", true}, {"false", false},
      {"On", true}, {"Off", false}, {"OFF", std::nullopt}, {"开", std::nullopt}, {"yes", std::nullopt},
  };
  for (const auto& row : cases) {
    const std::string spelling = row.spelling;
    // The outer test asks whether there is a setting, the inner one what it is. Spellings of off
    // hold the value false and still count as present.
    const std::string described = row.setting ? (*row.setting ? "on" : "off") : "";
    try {
      // Port and mode are given too, so that the spelling of the checksum is the only thing that
      // can make the arguments unusable.
      const Options options = ParseArguments({"set", "10.80.0.1", "--port", "eth0", "--mode", "1", "--checksum", spelling});
      EXPECT_EQ(options.checksum, row.setting) << "--checksum " << spelling;
    } catch (const UsageError& e) {
      // Tests whether a setting was expected, not its value: "off" refused by mistake fails here,
      // because an optional holding false is still set.
      EXPECT_FALSE(row.setting) << "--checksum " << spelling << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), "--checksum: \"" + spelling +
                                           "\" is no checksum setting; it is on (开启, On) or off (关闭, Off): give --checksum on or --checksum off");
    }
    // The same spelling in the three forms of file. The JSON value is quoted, so "true" is tested
    // here as text and not as a JSON boolean, which the table above covers.
    const struct {
      const char* form;
      std::string input;
      const char* line;  // where the setting stands
    } files[] = {
        {"a CSV line", "10.80.0.1,eth0,1," + spelling + "\n", "plant.csv:1"},
        {"CSV after a header", "checksum,device,port,mode\n" + spelling + ",10.80.0.1,eth0,1\n", "plant.csv:2"},
        {"JSON Lines", R"({"device": "10.80.0.1", "port": "eth0", "mode": 1, "checksum": ")" + spelling + "\"}\n", "plant.csv:1"},
    };
    for (const auto& file : files) {
      const Read read = ReadText(file.input, FileUse::kSettings);
      if (row.setting) {
        // The four spellings of on must all read as on, and likewise for off, so the expected line
        // uses the described setting and not the spelling.
        EXPECT_EQ(read.targets, std::vector<std::string>{std::string(file.line) + " 10.80.0.1 eth0 1 " + described})
            << file.form << ", " << spelling << ": " << read.error;
      } else {
        // Compared in full, unlike in the table. The wording differs from the command line's,
        // which also says what option to give.
        EXPECT_EQ(read.error, std::string(file.line) + ": unknown checksum setting \"" + spelling + "\"; it is on (开启, On) or off (关闭, Off)")
            << file.form << ", " << spelling;
      }
    }
  }
}

// A reader that first gathers its whole input would run on until memory is gone. The test
// therefore checks both the message and how many bytes were taken before the reader gave up.
TEST(TargetFile, AnInputWithoutEndIsReadOnlyToItsBound) {
  // Endless: one long line, lines without end, NUL bytes. Each read serves a little at a time.
  const struct {
    const char* name;
    char fill;
    // With period 2 and '#' the stream is "#\n#\n...": comment lines that give no target but still
    // count towards the limit on lines.
    std::size_t period;  // a line break after so many bytes, or never
    std::string error;
    // The bytes up to the bound plus one read of 4096, as the reader can notice only after a read
    // that it went too far. A million lines of two bytes give 2,000,000 + 4096. A NUL byte must be
    // noticed in the first read.
    std::size_t mostRead;
  } cases[] = {
      {"one line without end", 'a', 0, "endless:1: the line is longer than 65,536 bytes", kMaxLineBytes + 4096},
      {"lines without end", '#', 2, "endless:1000001: more than 1,000,000 lines, the most obrindelctl reads from a file",
       2 * kMaxLines + 4096},
      {"NUL bytes", '\0', 0, "endless:1: a NUL byte", 4096},
  };
  for (const auto& row : cases) {
    std::size_t served = 0;
    // Ends after all, far past the bound, so that a reader without one fails rather than fills
    // the memory.
    const ReadBytes endless = [&](char* buffer, std::size_t size) {
      // The stream ends at about eight times what may be read: 8 * (65,536 + 4096) = 557,056 bytes
      // for the single line. The size is cut to 4096 even if the reader offers a larger buffer,
      // since mostRead allows for one such read.
      const std::size_t count = served < 8 * row.mostRead ? std::min<std::size_t>(size, 4096) : 0;
      // The break is placed by the position in the whole stream, not in the buffer, so the pattern
      // holds whatever sizes are read. The test for 0 must come first, because a remainder by 0 is
      // undefined.
      for (std::size_t i = 0; i < count; ++i) buffer[i] = row.period != 0 && (served + i) % row.period == row.period - 1 ? '\n' : row.fill;
      served += count;
      return count;
    };
    try {
      ReadTargets(endless, "endless", FileUse::kDevices);
      // Reached only when nothing was thrown, so a reader that stops quietly at its bound fails as
      // well.
      ADD_FAILURE() << row.name << ": read to its end";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(row.error)) << row.name << ": " << e.what();
    }
    // Checked after the try block, so that it holds whether the reader threw or not.
    EXPECT_LE(served, row.mostRead) << row.name;
  }
  // Up to the bound, lines are read.
  std::string most;
  // Exactly kMaxLines lines, the last with its line break. That final break must not count as the
  // start of one line more.
  for (std::size_t i = 0; i < kMaxLines; ++i) most += "#\n";
  EXPECT_EQ(ReadText(most, FileUse::kDevices).error, "");
}

// Goes through ReadTargetFile(), which opens the path itself, so the messages of the system and
// the full path in the origins are tested here.
TEST(TargetFile, AFileIsReadFromItsPathOrTheSystemSaysWhyNot) {
  const testing::ScratchFolder scratch;
  const std::filesystem::path path = scratch / "devices.csv";
  // The temporary stream closes at the end of the statement, so the line is on disk before the
  // file is read.
  std::ofstream(path) << "10.80.0.1,eth0,1,on\n";
  // The failures come at different moments: the nonexistent path cannot be opened, while
  // /proc/self/mem opens but fails on reading at address 0. That read error must not pass for the
  // end of an empty file.
  const struct {
    std::string path;
    std::vector<std::string> targets;
    std::string error;
  } cases[] = {
      {path.string(), {path.string() + ":1 10.80.0.1 eth0 1 on"}, ""},
      {"/dev/zero", {}, "/dev/zero:1: a NUL byte: this is no text file; a device file is UTF-8 text"},
      {"/nonexistent/devices", {}, "\"/nonexistent/devices\" cannot be read: No such file or directory"},
      {"/proc/self/mem", {}, "\"/proc/self/mem\" cannot be read: Input/output error"},
      {"/tmp", {}, "\"/tmp\" is a folder, not a file"},
  };
  for (const auto& row : cases) {
    std::string error;
    std::vector<std::string> targets;
    try {
      targets = Described(ReadTargetFile(row.path, FileUse::kSettings).targets);
    } catch (const InputError& e) {
      error = e.what();
    }
    // The assignment does not take place when the read throws, so a failing row compares with an
    // empty list.
    EXPECT_EQ(targets, row.targets) << row.path;
    EXPECT_EQ(error, row.error) << row.path;
  }
}

// Takes the origin first, as the tables read best, while Target begins with the device; the two
// strings change places here. The reading of the device stays at its default until the test fills
// it in.
Target Listed(std::string origin, std::string device, std::optional<std::string> port = {}, std::optional<int> mode = {},
              std::optional<bool> checksum = {}) {
  return {std::move(device), std::move(origin), std::move(port), mode, checksum};
}

TEST(TargetFile, EachPieceOfWorkOnceOverEverySource) {
  Options ports;
  ports.command = Command::kPorts;
  Options set;
  set.command = Command::kSet;
  set.port = "eth0";
  set.mode = 1;
  // Has neither port nor mode, so lines without a port name no port that could be compared, and
  // both lines of the last row stay.
  Options setWithoutPort;
  setWithoutPort.command = Command::kSet;
  // In the row of two differing lines the mode is 1 in both: one says checksum on, the other says
  // nothing, and that alone is a conflict. In the next row the search result becomes eth0 in mode
  // 1 through the options, against the line's mode 2.
  const struct {
    const char* name;
    const Options& options;
    std::vector<Target> targets;
    std::vector<std::string> kept;
    std::string error = {};
  } cases[] = {
      {"ports asks each device once, by its text",
       ports,
       {Listed("the command line", "10.80.0.1"), Listed("a.csv:1", "10.80.0.1", "eth0", 1), Listed("a.csv:2", "10.80.0.2"),
        Listed("the search", "10.80.0.1"), Listed("a.csv:3", "plc-7"), Listed("a.csv:4", "PLC-7")},
       {"the command line 10.80.0.1 - - -", "a.csv:2 10.80.0.2 - - -", "a.csv:3 plc-7 - - -", "a.csv:4 PLC-7 - - -"}},
      {"ports asks a device named by its name and by its address once, as first listed",
       ports,
       {Listed("a.csv:1", "plc-7"), Listed("a.csv:2", "10.80.0.7"), Listed("a.csv:3", "plc-9")},
       {"a.csv:1 plc-7 - - -", "a.csv:3 plc-9 - - -"}},
      {"set does each port of a device once; the same setting twice counts once",
       set,
       {Listed("the command line", "10.80.0.1"), Listed("a.csv:1", "10.80.0.1", "eth0", 1), Listed("a.csv:2", "10.80.0.1", "eth1", 2),
        Listed("the search", "10.80.0.1"), Listed("a.csv:3", "10.80.0.2", "eth0", 1, true)},
       {"the command line 10.80.0.1 - - -", "a.csv:2 10.80.0.1 eth1 2 -", "a.csv:3 10.80.0.2 eth0 1 on"}},
      {"two lines that set one port differently",
       set,
       {Listed("a.csv:1", "10.80.0.1", "eth1", 1, true), Listed("a.csv:2", "10.80.0.2", "eth1", 2), Listed("a.csv:7", "10.80.0.1", "eth1", 1)},
       {},
       "a.csv:1 and a.csv:7 set port \"eth1\" of 10.80.0.1 differently: mode 1 (数据通道接口), checksum on, and mode 1 (数据通道接口), "
       "checksum kept; keep one of them"},
      {"the options against a line",
       set,
       {Listed("the search", "10.80.0.1"), Listed("b.csv:4", "10.80.0.1", std::nullopt, 2)},
       {},
       "the search and b.csv:4 set port \"eth0\" of 10.80.0.1 differently: mode 1 (数据通道接口), checksum kept, and mode 2 "
       "(视频编码器连接接口), checksum kept; keep one of them"},
      {"without a port each line stays, to be refused with its reason",
       setWithoutPort,
       {Listed("a.csv:1", "10.80.0.1"), Listed("a.csv:2", "10.80.0.1")},
       {"a.csv:1 10.80.0.1 - - -", "a.csv:2 10.80.0.1 - - -"}},
  };
  for (const auto& row : cases) {
    std::vector<std::string> kept;
    std::string error;
    // What each lists read as ResolveListedNames() leaves it: plc-7 is 10.80.0.7, plc-9 did not resolve.
    std::vector<Target> targets = row.targets;
    for (Target& target : targets) {
      // DistinctTargets() recognises a device by this reading, so it must be set before the call.
      target.read = ReadDeviceText(target.device);
      if (target.device == "plc-7") target.read = {DeviceText::Kind::kAddress, 0x0a500007, {}, "plc-7"};
    }
    try {
      // A conflict throws before the assignment, so `kept` stays empty, as the rows with an error
      // expect.
      kept = Described(DistinctTargets(targets, row.options));
    } catch (const InputError& e) {
      error = e.what();
    }
    EXPECT_EQ(kept, row.kept) << row.name;
    EXPECT_EQ(error, row.error) << row.name;
  }
}

// The real program, against the emulator's devices at addresses of their own.

using Json = nlohmann::ordered_json;
using testing::EmulatorProcess;
using testing::ProgramRun;

// A port in the ephemeral range could be handed to some other socket at any moment, and a run that
// asks for it by number would then fail by chance.
constexpr std::uint16_t kReplyPort = 27100;  // below the system's ephemeral ports

// Puts the program's path first, as the command to run; `input` becomes its standard input.
testing::ProgramRun RunObrindelctl(std::vector<std::string> args, const std::string& input = {}) {
  args.insert(args.begin(), OBRINDELCTL_PATH);
  return testing::RunProgram(std::move(args), input);
}

// The payloads each device got, in order, from the emulator's log lines from `from` on; a request
// that names the port it was sent from, as each must, is written naming port 0.
std::map<std::string, std::vector<std::string>> Received(const EmulatorProcess& emulator, std::size_t from = 0) {
  return emulator.ReceivedByDevice(from);
}

// Each device's ports as `ports --json` lists them.
std::map<std::string, Json> PortsOf(const std::string& jsonLines) {
  // Keyed by device, so the order in which the devices finished does not matter when two listings
  // are compared. A device that did not answer is in the map with an empty list, and a line
  // lacking either member throws.
  std::map<std::string, Json> ports;
  std::istringstream lines(jsonLines);
  for (std::string line; std::getline(lines, line);) {
    const Json result = Json::parse(line);
    ports[result.at("device")] = result.at("ports");
  }
  return ports;
}

// Its addresses must be local before an emulator or the program starts, which SetUp() ensures.
// GoogleTest builds a new fixture for each test, so neither the network nor the folder carries
// over.
class CtlFiles : public ::testing::Test {
 protected:
  void SetUp() override { network.AddLocalRange("10.80.0.0/16"); }
  testing::TestNetwork network;
  const testing::ScratchFolder scratch;
};

// The emulator runs throughout, so that its log can show whether anything was sent. Exit status
// and message alone would not prove it.
TEST_F(CtlFiles, InputThatCannotBeReadSendsNothing) {
  EmulatorProcess emulator;
  const std::string record = kPortsHeader + "10.80.21.1,10.80.21.1,ok,,1,3,eth0,0,业务接口,on\n10.80.21.1,10.80.21.1,ok,,1,3,eth3,7,,\n";
  // The endless standard input needs a shell for its pipe. `yes` is ended by the broken pipe once
  // obrindelctl exits, and the shell's status is that of the last command, obrindelctl. The line
  // without end is one byte over the limit and has no line break.
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::string input;
    std::string says;
  } cases[] = {
      {"/dev/zero", {OBRINDELCTL_PATH, "ports", "--from", "/dev/zero"}, "", "/dev/zero:1: a NUL byte"},
      {"standard input without end", {"/bin/sh", "-c", "yes '# a comment' | exec " OBRINDELCTL_PATH " ports --from -"}, "",
       "standard input:1000001: more than 1,000,000 lines"},
      {"a line without end", {OBRINDELCTL_PATH, "ports", "--from", "-"}, std::string(kMaxLineBytes + 1, 'a'),
       "standard input:1: the line is longer than 65,536 bytes"},
      {"semicolons", {OBRINDELCTL_PATH, "set", "--from", "-"}, "10.80.21.1;eth0;1;on\r\n",
       "standard input:1: the line separates its fields with ';'"},
      {"a recorded mode that cannot be set", {OBRINDELCTL_PATH, "set", "--from", "-"}, record,
       "standard input:3: mode 7 is none that obrindelctl can set"},
  };
  for (const auto& row : cases) {
    const ProgramRun run = testing::RunProgram(row.command, row.input);
    EXPECT_EQ(run.status, 2) << row.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_TRUE(run.err.starts_with("obrindelctl: " + row.says)) << row.name << ": " << run.err;
    // The ending tells the user that no device was touched; together with the beginning it leaves
    // the middle of the message free.
    EXPECT_TRUE(run.err.ends_with("; nothing sent\n")) << row.name << ": " << run.err;
  }
  // Checked once after all rows: a request from any of them would be in the log.
  EXPECT_EQ(emulator.LogLines(), std::vector<std::string>{}) << "something was sent";
}

// The longest list obrindelctl takes is checked whole before anything is sent, and what it keeps
// of it is some bytes a line, not the line and its result: a million lines, whether a file that
// can be read again or standard input that cannot, within the memory of a few thousand results.
// Its bad last line still stops it before anything goes.
TEST_F(CtlFiles, AMillionLinesAreCheckedWholeInLittleMemory) {
#if defined(__SANITIZE_THREAD__)
  // A million lines take minutes under the thread sanitizer, and its own memory hides the bound.
  GTEST_SKIP() << "a million lines take minutes under the thread sanitizer";
#endif
  EmulatorProcess emulator;
  const std::filesystem::path longest = scratch / "longest.csv";
  const std::filesystem::path badLast = scratch / "bad-last.csv";
  {
    // Both streams live in this block and close at its end, so the files are complete before a
    // program reads them.
    std::ofstream list(longest);
    std::ofstream bad(badLast);
    std::uint32_t address = 0x0a000001;  // 10.0.0.1
    // The address advances on every pass, `written` only when a line goes out, so the skipped
    // addresses do not shorten the list.
    for (std::size_t written = 0; written < kMaxLines; ++address) {
      if ((address & 0xff) == 0 || (address & 0xff) == 0xff) continue;
      list << AddressText(address) << ",eth1,2,on\n";
      // Ports of the emulator's devices, each line another.
      const std::size_t device = written % 65000;
      // The port's number goes up after every 65,000 lines, from eth0 to eth15, so a device and
      // port do not repeat before the last line. Only that line has mode 9, so the whole list must
      // be read to find it.
      const std::string port = written + 1 == kMaxLines ? "eth0,9" : "eth" + std::to_string(written / 65000) + ",2";
      bad << AddressText(0x0a500001 + static_cast<std::uint32_t>(device / 250 * 256 + device % 250)) << "," << port << ",on\n";
      ++written;
    }
  }
  const std::string ctl = OBRINDELCTL_PATH;
  // `exec` replaces the shell, so the process that was started, and whose status and memory are
  // checked, is obrindelctl itself. The output of a million lines goes to /dev/null and not into
  // this test. An empty `says` accepts whatever is on standard error.
  const struct {
    const char* name;
    std::string command;
    int status;
    std::string says;
  } cases[] = {
      {"a dry run from a file", "exec " + ctl + " set --from " + longest.string() + " --dry-run --json >/dev/null", 0, ""},
      {"a dry run from standard input", "exec " + ctl + " set --from - --dry-run --json <" + longest.string() + " >/dev/null", 0, ""},
      {"a check's dry run", "exec " + ctl + " check --from " + longest.string() + " --dry-run >/dev/null", 0, ""},
      {"a bad last line, from standard input", "exec " + ctl + " set --from - <" + badLast.string(), 2,
       "obrindelctl: standard input:1000000: mode 9 is none that obrindelctl can set"},
  };
  for (const auto& row : cases) {
    const ProgramRun run = testing::RunProgram({"/bin/sh", "-c", row.command});
    EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with(row.says)) << row.name << ": " << run.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' own memory comes to more than the bound.
    EXPECT_LT(run.peakKiB, 64 * 1024) << row.name << ": the list was held line by line";
#endif
  }
  EXPECT_EQ(emulator.LogLines(), std::vector<std::string>{}) << "something was sent";
}

// A record is written, the devices are changed, and the record is given back to `set`. Both the
// requests on the wire and the final state of the ports are compared, once for CSV and once for
// JSON Lines.
TEST_F(CtlFiles, ARecordOfResultsRestoresWhatItRecords) {
  // Every port with a checksum setting, so that a restore needs no query.
  const std::filesystem::path table = scratch / "table.json";
  std::ofstream(table) << Json::array({emulator::PortEntry("eth0", 0, true), emulator::PortEntry("eth1", 1, false),
                                       emulator::PortEntry("eth2", 2, true)});
  // The third device does not answer, so the record also holds a line without ports, which the
  // restore must leave out and report.
  EmulatorProcess emulator({"--table", table.string(), "--silent", "10.80.22.3"});
  const std::vector<std::string> devices = {"10.80.22.1", "10.80.22.2", "10.80.22.3"};
  // Without retries and with a short timeout the silent device costs little time in each of the
  // listings below.
  const auto ports = [&](const std::string& format) {
    std::vector<std::string> args = {"ports", format, "--timeout", "100", "--retries", "0"};
    args.insert(args.end(), devices.begin(), devices.end());
    return RunObrindelctl(args);
  };
  const ProgramRun recorded = ports("--json");
  ASSERT_EQ(recorded.status, 1) << recorded.err;  // the silent device
  // The state to return to. The silent device is in it with its empty list.
  const std::map<std::string, Json> before = PortsOf(recorded.out);

  for (const char* format : {"--csv", "--json"}) {
    const ProgramRun record = ports(format);
    ASSERT_EQ(record.status, 1) << record.err;
    // format[2] is the first letter after the dashes: 'c' for --csv, 'j' for --json.
    const std::filesystem::path file = scratch / (std::string("record") + (format[2] == 'c' ? ".csv" : ".jsonl"));
    std::ofstream(file) << record.out;
    // The devices are set otherwise, then restored from the record.
    for (const char* port : {"eth0", "eth1", "eth2"}) {
      // Mode 1 with checksum on differs from the table for all three ports: eth0 and eth2 in the
      // mode, eth1 in the checksum. So no port can look restored without having been set again.
      ASSERT_EQ(RunObrindelctl({"set", devices[0], devices[1], "--port", port, "--mode", "1", "--checksum", "on"}).status, 0);
    }
    // Without this check, a `set` that changed nothing would let a restore that does nothing pass.
    ASSERT_NE(PortsOf(ports("--json").out), before);
    // Taken after the listing above, so that only the requests of the restore are counted below.
    const std::size_t logged = emulator.LogLines().size();
    // A range for each record: the ports one run served rest into the next run on them.
    const std::uint16_t range = format[2] == 'c' ? kReplyPort : kReplyPort + 10;
    const ProgramRun restore = RunObrindelctl({"set", "--from", file.string(), "--reply-port", std::to_string(range)});
    EXPECT_EQ(restore.status, 0) << format << ": " << restore.err;
    // The silent device's line is the last: it finished last.
    const std::string lastLine = format[2] == 'c' ? "8" : "3";
    EXPECT_EQ(restore.err, "obrindelctl: " + file.string() + ":" + lastLine + ": 10.80.22.3 has no port" + kPortless + "\n");
    // The values of the table in the order of the record. The last argument is port 0, which
    // Received() writes in place of the port a request was sent from.
    const std::vector<std::string> restored = {ConfigRequest("eth0", 0, true, 0), ConfigRequest("eth1", 1, false, 0),
                                               ConfigRequest("eth2", 2, true, 0)};
    // Read before the next listing, whose queries would otherwise be in the log too. The maps must
    // match entirely, so the silent device may not appear and no query may stand among the
    // requests.
    EXPECT_EQ(Received(emulator, logged),
              (std::map<std::string, std::vector<std::string>>{{devices[0], restored}, {devices[1], restored}}))
        << format;
    EXPECT_EQ(PortsOf(ports("--json").out), before) << format;
  }
}

}  // namespace
}  // namespace obrindel::ctl
