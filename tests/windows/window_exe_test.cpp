// The Windows window, obrindel.exe, under wine on a virtual display of the test's own, read back by
// the window probe from another process and driven by real clicks and keys: its controls, their
// captions, order and places at two sizes and two scalings (none over another, nothing left drawn
// where they were), its language, the Tab order, the keys that open a list, step through it and
// close the window, a status text too long for its line, and where its reports go.
#include "net/MessageWriter.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/PlayedDevice.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/WindowUnderWine.h"
#include "tests/windows/WindowsPrograms.h"

#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;

struct Expected {
  int id;
  const char* kind;
  const char* chinese;  // the caption, or "" for a field or the status line
  double x, y, w, h;
  double cutAt;  // where a later control's place begins inside this one's, which ends there; or 0
};

// The controls in the order the window holds them, which is the order Tab walks and screen
// readers pair captions with fields: the fields as the window reads, each caption just before its
// field, then the buttons. Each caption ends where its field begins, and "开启" where "关闭" does.
const Expected kExpected[] = {
    {kDeviceCaption, "Static", "设备ip列表", 0.1, 0.1, 0.3, 0.1, 0.25},
    {kDeviceIps, "ComboBox", "", 0.25, 0.1, 0.3, 0.1, 0},
    {kPortCaption, "Static", "网口名称", 0.1, 0.25, 0.2, 0.1, 0.25},
    {kPortName, "ComboBox", "", 0.25, 0.25, 0.3, 0.1, 0},
    {kModeCaption, "Static", "网口模式", 0.1, 0.4, 0.2, 0.1, 0.25},
    {kMode, "ComboBox", "", 0.25, 0.4, 0.3, 0.1, 0},
    {kChecksumCaption, "Static", "硬件校验", 0.1, 0.55, 0.2, 0.1, 0.25},
    {kChecksumOn, "Button", "开启", 0.25, 0.55, 0.2, 0.1, 0.4},
    {kChecksumOff, "Button", "关闭", 0.4, 0.55, 0.2, 0.1, 0},
    {kFind, "Button", "查找", 0.6, 0.1, 0.2, 0.1, 0},
    {kQuery, "Button", "查询", 0.6, 0.25, 0.2, 0.1, 0},
    {kConfigure, "Button", "配置", 0.6, 0.4, 0.2, 0.1, 0},
    {kStatus, "ObrindelStatusLine", "", 0.1, 0.75, 0.7, 0.2, 0},
};
const char* const kModeNames[] = {"业务接口", "数据通道接口", "视频编码器连接接口"};
constexpr const char* kTitle = "设备硬件校验配置";

int Scaled(double fraction, int length) { return static_cast<int>(std::lround(fraction * length)); }

// The Linux window's English texts by their Chinese ones, from its translations.
std::map<std::string, std::string> LinuxTranslations() {
  std::map<std::string, std::string> english;
  for (const char* file : {"/window/obrindel_en.ts"}) {
    std::ifstream in(std::string(OBRINDEL_SOURCE_DIR) + file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex message(R"(<source>([^<]*)</source>[\s\S]*?<translation>([^<]*)</translation>)");
    for (std::sregex_iterator it(text.begin(), text.end(), message), end; it != end; ++it) english[(*it)[1]] = (*it)[2];
  }
  return english;
}

// A zh_CN locale of the test's own, as a Chinese desktop has: wine then speaks Chinese too.
const std::filesystem::path& ChineseLocales() {
  static const ScratchFolder folder;
  static const bool made = [] {
    const ProgramRun run = RunProgram({"/usr/bin/localedef", "-i", "zh_CN", "-f", "UTF-8", (folder / "zh_CN.UTF-8").string()});
    return run.status == 0;
  }();
  if (!made) throw std::runtime_error("localedef could not make zh_CN.UTF-8");
  return folder.Path();
}

std::vector<std::string> InLanguage(bool chinese) {
  if (chinese) return {"LOCPATH=" + ChineseLocales().string(), "LANG=zh_CN.UTF-8", "LC_ALL=", "LANGUAGE="};
  return {"LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE="};
}

class WindowsWindow : public ::testing::Test {
 protected:
  VirtualDisplay display;
};

// What the window shows once `until` holds of it, or after `timeout` as it then is.
template <typename Until>
ShownWindow WaitFor(const WindowUnderWine& window, Until until, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ShownWindow shown = window.Read();
    if (until(shown) || std::chrono::steady_clock::now() > end) return shown;
    std::this_thread::sleep_for(100ms);
  }
}

bool Shows(const ShownWindow& shown, const std::string& status) { return shown.Control(kStatus).text == status; }

// The height of a list's rows at 96 dots per inch, which wine's font for dialogs gives.
constexpr int kRowHeightAt96 = 13;

// At the session's scaling: tests/windows/run runs this once at 96 dots per inch and once at 144.
TEST_F(WindowsWindow, PlacesEveryControlByFractionsAtTwoSizesAndItsFontsByTheScaling) {
  const int dpi = SessionDpi();
  const struct {
    const char* name;
    int width, height;  // a size to resize to, or 0 for the size it starts at
  } cases[] = {
      {"as started", 0, 0},
      {"resized", 1000, 420},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(dpi) + " dpi");
    WindowUnderWine window(InLanguage(true));
    if (row.width > 0) window.Resize(row.width, row.height);
    const ShownWindow shown = window.Read();
    EXPECT_EQ(shown.dpi, dpi);
    EXPECT_EQ(shown.title, kTitle);
    // At the start, 460 by 240 at 96 dots per inch, and as many more as the scaling asks.
    const int width = row.width > 0 ? row.width : 460 * dpi / 96;
    const int height = row.width > 0 ? row.height : 240 * dpi / 96;
    EXPECT_EQ(shown.width, width);
    EXPECT_EQ(shown.height, height);
    ASSERT_EQ(shown.controls.size(), std::size(kExpected));
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
      const Expected& expected = kExpected[i];
      const ShownControl& control = shown.controls[i];
      SCOPED_TRACE("control " + std::to_string(expected.id));
      EXPECT_EQ(control.id, expected.id);
      EXPECT_EQ(control.kind, expected.kind);
      EXPECT_EQ(control.text, expected.chinese);
      EXPECT_TRUE(control.enabled);
      EXPECT_EQ(control.x, Scaled(expected.x, width));
      EXPECT_EQ(control.y, Scaled(expected.y, height));
      EXPECT_EQ(control.w, expected.cutAt > 0 ? Scaled(expected.cutAt, width) - Scaled(expected.x, width) : Scaled(expected.w, width));
      // A closed drop-down is as high as its place too: its open list hangs below.
      EXPECT_EQ(control.h, Scaled(expected.h, height));
    }
    // No control lies over another, where the two would draw over each other.
    for (const ShownControl& one : shown.controls) {
      for (const ShownControl& other : shown.controls) {
        const bool apart = one.x + one.w <= other.x || other.x + other.w <= one.x || one.y + one.h <= other.y || other.y + other.h <= one.y;
        EXPECT_TRUE(&one == &other || apart) << one.id << " overlaps " << other.id;
      }
    }
    // The font follows the scaling, whatever the window's size.
    EXPECT_NEAR(shown.Control(kMode).rowHeight, kRowHeightAt96 * dpi / 96.0, 2.0);
  }
}

TEST_F(WindowsWindow, StartsWithEmptyFieldsTheModesListedAndOffChosen) {
  WindowUnderWine window(InLanguage(true));
  const ShownWindow shown = window.Read();
  for (const int field : {kDeviceIps, kPortName}) {
    EXPECT_EQ(shown.Control(field).items, std::vector<std::string>{""}) << field;
    EXPECT_EQ(shown.Control(field).text, "") << field;
  }
  EXPECT_EQ(shown.Control(kMode).items, std::vector<std::string>(std::begin(kModeNames), std::end(kModeNames)));
  EXPECT_EQ(shown.Control(kMode).text, "");
  EXPECT_FALSE(shown.Control(kChecksumOn).checked);
  EXPECT_TRUE(shown.Control(kChecksumOff).checked);
  const ShownControl& status = shown.Control(kStatus);
  EXPECT_EQ(status.text, "");
  EXPECT_EQ(status.points, 0);
  EXPECT_FALSE(status.centred);
  EXPECT_EQ(shown.focus, kDeviceIps);
}

TEST_F(WindowsWindow, SpeaksChineseUnderAChineseLocaleAndTheLinuxWindowsEnglishOtherwise) {
  const std::map<std::string, std::string> english = LinuxTranslations();
  for (const bool chinese : {true, false}) {
    SCOPED_TRACE(chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
    WindowUnderWine window(InLanguage(chinese));
    const ShownWindow shown = window.Read();
    const auto inLanguage = [&](const std::string& text) { return chinese || text.empty() ? text : english.at(text); };
    EXPECT_EQ(shown.title, inLanguage(kTitle));
    for (const Expected& expected : kExpected) EXPECT_EQ(shown.Control(expected.id).text, inLanguage(expected.chinese)) << expected.id;
    std::vector<std::string> modes;
    for (const char* mode : kModeNames) modes.push_back(inLanguage(mode));
    EXPECT_EQ(shown.Control(kMode).items, modes);
  }
}

TEST_F(WindowsWindow, TabWalksTheControlsInReadingOrderAndShiftTabBack) {
  WindowUnderWine window(InLanguage(false));
  window.Click(kDeviceIps);
  // The fields as read, then the buttons, as in the Linux window. The checksum pair is one stop, at
  // the choice it shows, as in every Windows dialog.
  const int forward[] = {kPortName, kMode, kChecksumOff, kFind, kQuery, kConfigure, kDeviceIps};
  std::vector<int> reached;
  for (std::size_t i = 0; i < std::size(forward); ++i) {
    window.Keys("Tab");
    reached.push_back(window.Read().focus);
  }
  EXPECT_EQ(reached, std::vector<int>(std::begin(forward), std::end(forward)));
  window.Keys("shift+Tab");
  EXPECT_EQ(window.Read().focus, kConfigure);
  window.Keys("shift+Tab");
  EXPECT_EQ(window.Read().focus, kQuery);
}

TEST_F(WindowsWindow, AltDownAndF4OpenAListAndEscapeClosesIt) {
  WindowUnderWine window(InLanguage(false));
  for (const char* keys : {"alt+Down", "F4"}) {
    SCOPED_TRACE(keys);
    window.Click(kMode);
    window.Keys(keys);
    EXPECT_TRUE(window.Read().Control(kMode).open);
    window.Keys("Escape");
    const ShownControl mode = window.Read().Control(kMode);
    EXPECT_FALSE(mode.open);
    EXPECT_EQ(mode.text, "") << "closing the list picks nothing";
  }
}

TEST_F(WindowsWindow, ClosesOnCtrlQCtrlWAndAltF4) {
  for (const char* keys : {"ctrl+q", "ctrl+w", "alt+F4"}) {
    SCOPED_TRACE(keys);
    WindowUnderWine window(InLanguage(false));
    window.Click(kPortName);
    window.Type("eth0");
    window.Keys(keys);
    ASSERT_TRUE(window.EndsWithin(15s));
    EXPECT_EQ(window.Finish().status, 0);
  }
}

TEST_F(WindowsWindow, WritesReportsToItsStreamsAndToALogThatStaysBounded) {
  // A log at its bound from an earlier run: it is kept as obrindel.log.1, and a new one begins.
  const std::filesystem::path folder = WindowLogFolder();
  std::filesystem::create_directories(folder);
  const std::string earlier(1 << 20, 'x');
  std::ofstream(folder / "obrindel.log", std::ios::binary | std::ios::trunc) << earlier;
  std::filesystem::remove(folder / "obrindel.log.1");

  WindowUnderWine window(InLanguage(false));
  // The device list's one empty entry picked in the open list says so on standard output.
  window.Click(kDeviceIps);
  window.Keys("alt+Down");
  window.Keys("Return");
  window.Keys("ctrl+q");
  ASSERT_TRUE(window.EndsWithin(15s));
  const ProgramRun run = window.Finish();
  const std::string report = "select device";
  EXPECT_EQ(run.out, report + "\n");
  EXPECT_EQ(run.err, "");

  std::ifstream kept(folder / "obrindel.log.1", std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()) == earlier)
      << "obrindel.log.1 is not the log before";
  std::ifstream log(folder / "obrindel.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_match(logged, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )" + report + "\n")))
      << logged.substr(0, 200);
}

}  // namespace
}  // namespace obrindel::testing

namespace obrindel::testing {
namespace {

// LANs named apart from the other tests': wine keeps the number it gave a card by its name for the
// whole session.
TEST_F(WindowsWindow, SearchListsEveryDeviceThatAnswersAndUnlocksAfterASecond) {
  TestNetwork network;
  network.AddLan("win-a", "10.9.4.1", "10.9.4.2");
  network.AddLan("win-b", "10.9.5.1", "10.9.5.2");
  const EmulatorProcess hallA({}, "win-a");
  const EmulatorProcess hallB({}, "win-b");
  WindowUnderWine window(InLanguage(false));
  window.Click(kFind);
  const ShownWindow locked = window.Read();
  const ShownWindow done = WaitFor(window, [](const ShownWindow& shown) { return Shows(shown, "Search finished"); });
  if (Shows(locked, "Finding devices…")) {
    for (const ShownControl& control : locked.controls) EXPECT_FALSE(control.enabled) << control.id;
  }
  ASSERT_TRUE(Shows(done, "Search finished")) << done.Control(kStatus).text;
  std::vector<std::string> listed = done.Control(kDeviceIps).items;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"10.9.4.2", "10.9.5.2"}));
  EXPECT_EQ(done.Control(kDeviceIps).text, "") << "a search leaves the field's text as it was";
  // Unlocked; the checksum pair as the empty port field has it, offered for eth0 and eth1 only. Read
  // once more: the probe reads one control after another, the status line last, and the window
  // shows the status and unlocks in one go, which a read begun before and ended after it splits.
  for (const ShownControl& control : window.Read().controls) {
    EXPECT_EQ(control.enabled, control.id != kChecksumOn && control.id != kChecksumOff) << control.id;
  }
  EXPECT_EQ(done.Control(kStatus).points, 24);
  EXPECT_EQ(done.Control(kStatus).colour, "#000000");
  EXPECT_TRUE(done.Control(kStatus).centred);
  // Each device got one search, from the card's address on its LAN.
  for (const EmulatorProcess* device : {&hallA, &hallB}) {
    const std::vector<std::string> got = device->LogLines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(R"( 255.255.255.255 {"device": "mesh", "method": "discover"})"), std::string::npos) << got[0];
  }
}

TEST_F(WindowsWindow, DevicesThatAnswerLateAreAddedWithoutDisturbingTyping) {
  TestNetwork network;
  network.AddLan("win-c", "10.9.8.1", "10.9.8.2");
  // Forty devices, one every 100 ms: most answer after the search's second, while the user types.
  const EmulatorProcess devices({"--announce", "10.120.0.1", "--devices", "40", "--rate", "10"}, "win-c");
  WindowUnderWine window(InLanguage(false));
  window.Click(kFind);
  const ShownWindow unlocked = WaitFor(window, [](const ShownWindow& shown) { return Shows(shown, "Search finished"); });
  ASSERT_TRUE(Shows(unlocked, "Search finished"));
  window.Click(kDeviceIps);
  const std::string typed = "10.120.0.77";
  window.Type(typed);
  const ShownWindow done = WaitFor(window, [](const ShownWindow& shown) { return shown.Control(kDeviceIps).count == 40; });
  const ShownControl& field = done.Control(kDeviceIps);
  EXPECT_EQ(field.count, 40);
  EXPECT_GT(field.count, unlocked.Control(kDeviceIps).count) << "no device answered while the user typed";
  EXPECT_EQ(field.text, typed);
  EXPECT_EQ(field.items.front(), "10.120.0.1");
  // The caret stayed at the end of what was typed.
  window.Type("9");
  EXPECT_EQ(window.Read().Control(kDeviceIps).text, typed + "9");
}

// A flood of answers lands in the window as batches gathered between the window's steps, many of
// them over the search's second: every device is there by the time the search is said to be over,
// once each and in the order they answered.
TEST_F(WindowsWindow, AFloodOfAnswersIsListedWholeAndInOrderWhenTheSearchFinishes) {
  TestNetwork network;
  network.AddLan("win-d", "10.9.9.1", "10.9.9.2");
  constexpr int kDevices = 3000;
  const EmulatorProcess devices({"--announce", "10.121.0.1", "--devices", std::to_string(kDevices), "--rate", "5000"}, "win-d");
  WindowUnderWine window(InLanguage(false));
  window.Click(kFind);
  const ShownWindow done = WaitFor(window, [](const ShownWindow& shown) { return Shows(shown, "Search finished"); });
  ASSERT_TRUE(Shows(done, "Search finished")) << done.Control(kStatus).text;
  const std::vector<std::string> listed = window.Items(kDeviceIps);
  std::vector<std::string> answered;
  for (unsigned i = 0; i < kDevices; ++i) answered.push_back(asio::ip::address_v4(0x0a790001u + i).to_string());
  EXPECT_EQ(done.Control(kDeviceIps).count, kDevices);
  ASSERT_EQ(listed.size(), answered.size());
  EXPECT_EQ(listed, answered);
}

TEST_F(WindowsWindow, QueriesAndConfiguresWhatItShowsAndTellsAPickFromTypedText) {
  TestNetwork network;
  network.AddLocalRange("10.81.0.0/16");
  PlayedDevice device("10.81.1.1", [](int, const FakeDevice::Request&) { return PlayedDevice::Reply{}; });
  WindowUnderWine window(InLanguage(false));
  window.Click(kDeviceIps);
  window.Type("10.81.1.1");
  window.Click(kQuery);
  ShownWindow shown = WaitFor(window, [](const ShownWindow& now) { return Shows(now, "Query finished"); });
  ASSERT_TRUE(Shows(shown, "Query finished")) << shown.Control(kStatus).text;
  EXPECT_EQ(shown.Control(kPortName).items, (std::vector<std::string>{"eth0", "eth1", "eth2", "wlan0"}));
  EXPECT_EQ(shown.Control(kPortName).text, "eth0");
  EXPECT_EQ(shown.Control(kMode).text, "Service");
  EXPECT_TRUE(shown.Control(kChecksumOn).checked);
  EXPECT_EQ(shown.Control(kStatus).colour, "#008080");

  // Typed, a port's name shows nothing of that port; picked with Up on the closed field, it does.
  window.Click(kPortName);
  window.Keys("ctrl+a");
  window.Type("eth2");
  shown = window.Read();
  EXPECT_EQ(shown.Control(kPortName).text, "eth2");
  EXPECT_EQ(shown.Control(kMode).text, "Service");
  window.Keys("Up");
  shown = window.Read();
  EXPECT_EQ(shown.Control(kPortName).text, "eth1");
  EXPECT_EQ(shown.Control(kMode).text, "Data channel");
  EXPECT_TRUE(shown.Control(kChecksumOff).checked);
  EXPECT_TRUE(shown.Control(kChecksumOn).enabled);

  window.Click(kChecksumOn);
  window.Click(kConfigure);
  shown = WaitFor(window, [](const ShownWindow& now) { return Shows(now, "Configured"); });
  EXPECT_TRUE(Shows(shown, "Configured")) << shown.Control(kStatus).text;

  const std::vector<FakeDevice::Request> got = device.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, R"({"method": "GET", "port": )" + std::to_string(got[0].ReplyPort()) + "}");
  EXPECT_EQ(got[1].payload, R"({"netIfConfig": [{"hardwareChecksum": true, "ipMode": 0, "name": "eth1", "mode": 1}], "method": "POST", "port": )" +
                                std::to_string(got[1].ReplyPort()) + "}");
  // Down in the open list moves through it and a click elsewhere closes it: nothing is picked.
  window.Click(kPortName);
  window.Keys("alt+Down Down");
  window.Click(kPortCaption);
  shown = window.Read();
  EXPECT_FALSE(shown.Control(kPortName).open);
  EXPECT_EQ(shown.Control(kMode).text, "Data channel");
  // A click on an entry of the open list picks it: eth2, the third.
  window.Click(kPortName);
  window.Keys("alt+Down");
  const ShownControl port = window.Read().Control(kPortName);
  ASSERT_TRUE(port.open);
  window.ClickAt(port.screenX, port.screenY + port.h / 2 + 1 + port.rowHeight * 2 + port.rowHeight / 2);
  shown = window.Read();
  EXPECT_EQ(shown.Control(kPortName).text, "eth2");
  EXPECT_EQ(shown.Control(kMode).text, "Video encoder");
  EXPECT_FALSE(shown.Control(kChecksumOn).enabled);

  window.Keys("ctrl+q");
  ASSERT_TRUE(window.EndsWithin(15s));
  const ProgramRun run = window.Finish();
  EXPECT_NE(run.out.find("----post res: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

// The device at `address` answers the query with its table and a configuration with a refusal.
PlayedDevice::Script RefusesWith(const std::string& reason) {
  return [reason](int index, const FakeDevice::Request&) {
    PlayedDevice::Reply reply;
    if (index > 0) reply.payload = R"({"method": "POST", "code": 403, "msg": ")" + reason + R"("})";
    return reply;
  };
}

// The window queried for a device's ports, which it then shows: eth0 in the port field.
void Queried(const WindowUnderWine& window, const std::string& device) {
  window.Click(kDeviceIps);
  window.Type(device);
  window.Click(kQuery);
  const ShownWindow shown = WaitFor(window, [](const ShownWindow& now) { return Shows(now, "Query finished"); });
  ASSERT_TRUE(Shows(shown, "Query finished")) << shown.Control(kStatus).text;
  ASSERT_EQ(shown.Control(kPortName).text, "eth0");
}

ScreenPixels PixelsOf(const ShownWindow& shown, const ShownControl& control) {
  return ScreenPixels(shown.screenX + control.x, shown.screenY + control.y, control.w, control.h);
}

TEST_F(WindowsWindow, ALongRefusalWrapsInsideTheStatusLinesBorderAndItsTooltipHoldsItWhole) {
  TestNetwork network;
  network.AddLocalRange("10.82.0.0/16");
  const std::string reason =
      "locked by operator because the line is running a batch and no change is allowed until the shift ends at six";
  PlayedDevice device("10.82.1.1", RefusesWith(reason));
  WindowUnderWine window(InLanguage(false));
  Queried(window, "10.82.1.1");
  window.Click(kConfigure);
  const std::string refusal = "Refused: " + reason;
  const ShownWindow shown = WaitFor(window, [&](const ShownWindow& now) { return Shows(now, refusal); });
  ASSERT_TRUE(Shows(shown, refusal)) << shown.Control(kStatus).text;

  // The red text's rows, in bands of lines: more than one, and none of it against the border.
  const ScreenPixels line = PixelsOf(shown, shown.Control(kStatus));
  std::vector<int> redRows;
  int leftmost = line.Width();
  for (int y = 0; y < line.Height(); ++y) {
    bool red = false;
    for (int x = 0; x < line.Width(); ++x) {
      const ScreenPixels::Colour colour = line.At(x, y);
      if (colour.red > 160 && colour.green < 90 && colour.blue < 90) {
        red = true;
        leftmost = std::min(leftmost, x);
      }
    }
    if (red) redRows.push_back(y);
  }
  ASSERT_FALSE(redRows.empty()) << "no red text in the status line";
  // Lines may touch, a descender of one on an ascender of the next: one line's glyphs stand less
  // than one and a half of the font's em high.
  const double em = 14.0 * shown.dpi / 72;
  EXPECT_GT(redRows.back() - redRows.front() + 1, 1.5 * em) << "the text is not wrapped";
  // Inside the ridge border (two edges) and a margin of its own.
  const int border = 4 * shown.dpi / 96;
  EXPECT_GE(leftmost, border + 3 * shown.dpi / 96) << "the first glyph touches the border";

  // The pointer resting on the line shows the whole text.
  window.Hover(kStatus);
  std::string tip;
  for (int tries = 0; tries < 30 && tip.empty(); ++tries) {
    std::this_thread::sleep_for(100ms);
    tip = window.Tip();
  }
  EXPECT_EQ(tip, refusal);
}

TEST_F(WindowsWindow, PageKeysStepOnTheClosedFieldCtrlArrowsPickNothingAndHomeAndEndReachTheOpenListsEnds) {
  TestNetwork network;
  network.AddLocalRange("10.83.0.0/16");
  PlayedDevice device("10.83.1.1", [](int, const FakeDevice::Request&) { return PlayedDevice::Reply{}; });
  WindowUnderWine window(InLanguage(false));
  Queried(window, "10.83.1.1");
  window.Click(kPortName);
  // Each step from where the one before left the port field. A pick shows the port's mode and
  // offers the checksum setting for eth0 and eth1 only; a text that is not picked changes neither.
  const struct {
    const char* name;
    const char* keys;
    const char* port;
    const char* mode;
    bool checksum;
  } steps[] = {
      {"Page Down on the closed field", "Next", "eth1", "Data channel", true},
      {"Page Up on the closed field", "Prior", "eth0", "Service", true},
      {"Alt+Page Down on the closed field", "alt+Next", "eth1", "Data channel", true},
      {"Alt+Page Up on the closed field", "alt+Prior", "eth0", "Service", true},
      {"Ctrl+Down on the closed field", "ctrl+Down", "eth0", "Service", true},
      {"Down twice on the closed field", "Down Down", "eth2", "Video encoder", false},
      {"Ctrl+Up on the closed field", "ctrl+Up", "eth2", "Video encoder", false},
      {"End and Return in the open list", "alt+Down End Return", "wlan0", "Service", false},
      {"Home and Return in the open list", "alt+Down Home Return", "eth0", "Service", true},
      // Moving through the open list shows each entry; leaving it without a pick puts back the
      // port that was picked, which is what a configuration sends.
      {"Down in the open list, then Escape", "alt+Down Down Escape", "eth0", "Service", true},
      {"End in the open list, then Tab", "alt+Down End Tab", "eth0", "Service", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    window.Keys(step.keys);
    const ShownWindow shown = window.Read();
    EXPECT_FALSE(shown.Control(kPortName).open);
    EXPECT_EQ(shown.Control(kPortName).text, step.port);
    EXPECT_EQ(shown.Control(kMode).text, step.mode);
    EXPECT_EQ(shown.Control(kChecksumOn).enabled, step.checksum);
  }
}

// The background's colour where no control lies, and every pixel of `shown`'s client area that
// differs from it outside every control's place (a pixel's margin around each).
std::vector<std::string> StrayPixels(const ShownWindow& shown, const std::vector<ShownControl>& where) {
  const ScreenPixels client(shown.screenX, shown.screenY, shown.width, shown.height);
  const ScreenPixels::Colour background = client.At(1, 1);
  std::vector<std::string> stray;
  for (const ShownControl& old : where) {
    for (int y = std::max(old.y, 0); y < std::min(old.y + old.h, shown.height); ++y) {
      for (int x = std::max(old.x, 0); x < std::min(old.x + old.w, shown.width); ++x) {
        bool covered = false;
        for (const ShownControl& now : shown.controls) {
          covered = covered || (x >= now.x - 1 && x <= now.x + now.w && y >= now.y - 1 && y <= now.y + now.h);
        }
        if (!covered && !(client.At(x, y) == background) && stray.size() < 5) {
          stray.push_back("(" + std::to_string(x) + ", " + std::to_string(y) + ") where " + std::to_string(old.id) + " was");
        }
      }
    }
  }
  return stray;
}

TEST_F(WindowsWindow, ResizingLeavesNothingDrawnWhereTheControlsWere) {
  WindowUnderWine window(InLanguage(true));
  for (const auto& [width, height] : {std::pair{1000, 420}, std::pair{600, 300}}) {
    SCOPED_TRACE(std::to_string(width) + " by " + std::to_string(height));
    const std::vector<ShownControl> old = window.Read().controls;
    window.Resize(width, height);
    std::this_thread::sleep_for(500ms);  // drawn
    const ShownWindow after = window.Read();
    ASSERT_EQ(after.width, width);
    EXPECT_EQ(StrayPixels(after, old), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace obrindel::testing
