// The window on an English desktop: every text a person reads or hears in English, laid out as
// in Chinese and whole, and what goes to a device unchanged. (Which language the program picks
// for which desktop, the real program shows: tests/window-language.)
#include "app/WindowLanguage.h"
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/WindowLayout.h"
#include "ui/StatusLine.h"
#include "ui/StatusTexts.h"

#include <QAccessible>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace obrindel::testing {
namespace {

// The window started where the desktop speaks English.
struct EnglishWindow {
  WindowTranslation english{WindowLanguage::kEnglish};
  AppWindow ui;
};

TEST(InEnglish, EveryWordAndNameIsEnglishAndShowsWholeAtTheWindowsFirstAndSmallestSize) {
  EnglishWindow w;
  AppWindow& ui = w.ui;
  EXPECT_EQ(ui.window->windowTitle().toStdString(), "Device Hardware Checksum Configuration");
  const struct {
    const char* name;
    const char* text;
  } captions[] = {
      {"dILabel", "Device"}, {"netNameLabel", "Port"}, {"netModeLabel", "Mode"},       {"hardwareLabel", "Checksum"},
      {"hardwareCheckSumOpen", "On"}, {"hardwareCheckSumClose", "Off"}, {"dfBt", "Find"}, {"queryBtn", "Query"},
      {"setBtn", "Configure"},
  };
  for (const auto& [name, text] : captions) {
    QWidget* control = Find<QWidget>(ui.window, name);
    EXPECT_EQ(CaptionOf(control).toStdString(), text) << name;
    EXPECT_TRUE(HasGlyphs(CaptionOf(control), control->font())) << name;
  }
  EXPECT_EQ(ui.ListOf(ui.netMode), (QStringList{"Service", "Data channel", "Video encoder"}));
  // Screen readers name each field by its caption and describe the checksum choices by theirs.
  for (const auto& [field, name] : {std::pair{ui.deviceIps, "Device"}, std::pair{ui.netName, "Port"}, std::pair{ui.netMode, "Mode"}}) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name).toStdString(), name);
  }
  for (QWidget* choice : {static_cast<QWidget*>(ui.checksumOn), static_cast<QWidget*>(ui.checksumOff)}) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(choice)->text(QAccessible::Description).toStdString(), "Checksum");
  }

  // The window starts at its usual size, which its English words fit: once painted, it takes a
  // smallest size that needs no more, so it never grows as it opens.
  ASSERT_TRUE(WaitFor([&] { return !ui.window->minimumSize().isNull(); })) << "no smallest size";
  EXPECT_EQ(ui.window->size(), QSize(460, 240));
  EXPECT_LE(ui.window->minimumWidth(), 460);
  EXPECT_LE(ui.window->minimumHeight(), 240);
  ExpectReadsInOrder(ui.window);
  ExpectNothingClippedOrOverlapping(ui.window);

  ui.window->resize(1, 1);
  ASSERT_TRUE(WaitFor([&] { return ui.window->size() == ui.window->minimumSize(); }));
  QTest::qWait(0);
  ExpectReadsInOrder(ui.window);
  ExpectNothingClippedOrOverlapping(ui.window);
  auto* line = static_cast<StatusLine*>(ui.msgLabel);
  for (const StatusText* status : kStatusTexts) {
    Show(*line, *status);
    EXPECT_LE(line->heightForWidth(line->width()), line->height()) << line->text().toStdString() << " is cut off";
    EXPECT_TRUE(HasGlyphs(line->text(), line->font()));
  }
}

struct StatusCase {
  const char* name;
  std::function<void(AppWindow&, FakeDevice&)> userDoes;
  const char* shown;
  int pointSize;
  const char* colour;
  Qt::Alignment alignment;
  bool whole = true;  // shown whole; a device's longer reason may wrap past the line's foot (its tooltip has it all)
};

// Each row starts from a window of its own, with 127.0.0.1 typed into the device field where a
// device is needed; the device's own words stay as it sent them.
TEST(InEnglish, TheStatusLineSaysInEnglishWhatHappenedAndWhatTheUserMustFix) {
  const auto typedDevice = [](AppWindow& ui) { TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1")); };
  const auto withPort = [=](AppWindow& ui, FakeDevice& device) {
    ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 1, true)}));
  };
  const auto configured = [=](const std::string& verdict) {
    return [=](AppWindow& ui, FakeDevice& device) {
      withPort(ui, device);
      Click(ui.setBtn);
      const auto request = device.Receive();
      if (!request) throw std::runtime_error("no configuration reached the device");
      device.Answer(*request, verdict);
    };
  };
  const StatusCase cases[] = {
      {"查询 with the device field empty", [](AppWindow& ui, FakeDevice&) { Click(ui.queryBtn); }, "Choose a device", 24,
       "red", Qt::AlignCenter},
      {"配置 with the port field empty",
       [=](AppWindow& ui, FakeDevice&) { typedDevice(ui), Click(ui.setBtn); }, "Choose a port", 24, "red", Qt::AlignCenter},
      {"查询 with a number in octal",
       [](AppWindow& ui, FakeDevice&) { TypeInto(ui.deviceIps, QStringLiteral("0300.0250.1.20")), Click(ui.queryBtn); },
       "Invalid address", 24, "red", Qt::AlignCenter},
      {"配置 with a port name too long for one datagram",
       [=](AppWindow& ui, FakeDevice& device) {
         withPort(ui, device);
         TypeInto(ui.netName, QString(1100, QLatin1Char('e'))), Click(ui.setBtn);
       },
       "Port name too long", 24, "red", Qt::AlignCenter},
      {"查找, within its second", [](AppWindow& ui, FakeDevice&) { Click(ui.dfBt); }, "Finding devices…", 24, "#000000",
       Qt::AlignCenter},
      {"查找, once over", [](AppWindow& ui, FakeDevice&) { ui.SearchAnsweredBy({}); }, "Search finished", 24, "#000000",
       Qt::AlignCenter},
      {"查询 answered", withPort, "Query finished", 24, "#008080", Qt::AlignCenter},
      {"配置 accepted", configured(WriteMessage(ConfigAnswer(200, "ok"))), "Configured", 24, "#008080", Qt::AlignCenter},
      {"配置 refused", configured(WriteMessage(ConfigAnswer(500, "端口已锁定 (locked by operator)"))),
       "Refused: 端口已锁定 (locked by operator)", 14, "red", Qt::AlignCenter, false},
      {"配置 refused with a short reason", configured(WriteMessage(ConfigAnswer(403, "locked by operator"))),
       "Refused: locked by operator", 14, "red", Qt::AlignCenter},
  };
  for (const StatusCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeDevice device;
    EnglishWindow w;
    row.userDoes(w.ui, device);
    const QString expected = QString::fromUtf8(row.shown);
    w.ui.StatusBecomes(expected);
    EXPECT_TRUE(w.ui.StatusShows(expected, row.pointSize, row.colour, row.alignment));
    // Whole, not cut at the line's foot.
    if (row.whole) {
      EXPECT_LE(w.ui.msgLabel->heightForWidth(w.ui.msgLabel->width()), w.ui.msgLabel->height());
    }
  }
}

// The mode goes to a device as its number, whatever language names it: a mode picked from the
// English list, or typed by its English name, is sent as the Chinese window sends it.
TEST(InEnglish, AModePickedOrTypedByItsEnglishNameIsSentAsItsNumber) {
  FakeDevice device;
  EnglishWindow w;
  AppWindow& ui = w.ui;
  ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 1, true)}));
  EXPECT_EQ(ui.netMode->currentText().toStdString(), "Data channel") << "the port's mode, as the device gave it";
  const struct {
    const char* name;
    std::function<void()> userDoes;
    int mode;
  } choices[] = {
      {"Video encoder picked from the list", [&] { PickFromList(ui.netMode, 2); }, 2},
      {"Service picked by keyboard", [&] { PickFromListByKeyboard(ui.netMode, 0); }, 0},
      {"Data channel typed", [&] { TypeInto(ui.netMode, QStringLiteral("Data channel")); }, 1},
  };
  for (const auto& choice : choices) {
    choice.userDoes();
    Click(ui.setBtn);
    const auto request = device.Receive();
    ASSERT_TRUE(request.has_value()) << choice.name;
    EXPECT_EQ(request->payload, AppWindow::ConfigurationRequest(R"({"hardwareChecksum": true, "ipMode": 0, "name": "eth0", "mode": )" +
                                                                    std::to_string(choice.mode) + "}",
                                                                request->sender.port()))
        << choice.name;
  }
}

}  // namespace
}  // namespace obrindel::testing
