// The main window as a user first sees it, at any size and in any font, its keys, and what
// picking a port shows.
#include "app/WindowLanguage.h"
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/WindowLayout.h"
#include "ui/DropDown.h"
#include "ui/FractionLayout.h"
#include "ui/StatusLine.h"
#include "ui/StatusTexts.h"

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFrame>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace obrindel::testing {
namespace {

// The words a person reads on the window, by the control that shows them.
const struct {
  const char* name;
  const char* text;
} kCaptions[] = {
    {"dILabel", "设备ip列表"},
    {"netNameLabel", "网口名称"},
    {"netModeLabel", "网口模式"},
    {"hardwareLabel", "硬件校验"},
    {"hardwareCheckSumOpen", "开启"},
    {"hardwareCheckSumClose", "关闭"},
    {"dfBt", "查找"},
    {"queryBtn", "查询"},
    {"setBtn", "配置"},
};

TEST(Window, StartsEmptyWithEveryControlInPlace) {
  AppWindow ui;
  EXPECT_EQ(ui.window->windowTitle(), QStringLiteral("设备硬件校验配置"));
  EXPECT_EQ(ui.window->size(), QSize(460, 240));
  EXPECT_EQ(ControlsOf(ui.window).size(), 13);
  for (const auto& [name, text] : kCaptions) {
    QWidget* control = Find<QWidget>(ui.window, name);
    EXPECT_EQ(CaptionOf(control), QString::fromUtf8(text)) << name;
    EXPECT_TRUE(HasGlyphs(CaptionOf(control), control->font())) << name;
  }
  for (QWidget* control : ControlsOf(ui.window)) EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  ExpectReadsInOrder(ui.window);
  ExpectNothingClippedOrOverlapping(ui.window);
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{QString()});
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()});
  EXPECT_EQ(ui.ListOf(ui.netMode), ModeNames());
  for (QComboBox* field : {ui.deviceIps, ui.netName, ui.netMode}) {
    EXPECT_TRUE(field->isEditable());
    EXPECT_EQ(field->currentText(), QString()) << field->objectName().toStdString();
  }
  EXPECT_FALSE(ui.checksumOn->isChecked());
  EXPECT_TRUE(ui.checksumOff->isChecked());
  EXPECT_EQ(ui.msgLabel->text(), QString());
  EXPECT_EQ(ui.msgLabel->textFormat(), Qt::PlainText);
  EXPECT_EQ(ui.msgLabel->frameShape(), QFrame::Box);
}

TEST(Window, LayoutScalesWithTheWindow) {
  AppWindow ui;
  const QSize initial = ui.window->size();
  std::vector<QRect> before;
  for (QWidget* control : ControlsOf(ui.window)) before.push_back(control->geometry());
  const QSize larger(initial.width() * 2, initial.height() * 5 / 2);
  ui.window->resize(larger);
  ASSERT_TRUE(WaitFor([&] { return ui.window->size() == larger; }));
  QTest::qWait(0);
  const QList<QWidget*> controls = ControlsOf(ui.window);
  for (qsizetype i = 0; i < controls.size(); ++i) {
    // Twice as wide and two and a half times as high, give or take the rounding to whole pixels.
    const QRect& was = before[static_cast<std::size_t>(i)];
    const QRect now = controls[i]->geometry();
    const double across = double(larger.width()) / initial.width();
    const double down = double(larger.height()) / initial.height();
    const QRectF expected(was.x() * across, was.y() * down, was.width() * across, was.height() * down);
    const auto near = [](double a, double b) { return std::abs(a - b) <= 2.5; };
    EXPECT_TRUE(near(now.x(), expected.x()) && near(now.y(), expected.y()) && near(now.width(), expected.width()) &&
                near(now.height(), expected.height()))
        << controls[i]->objectName().toStdString() << " went from " << Describe(was) << " to " << Describe(now);
  }
  ExpectReadsInOrder(ui.window);
  ExpectNothingClippedOrOverlapping(ui.window);
}

// However small a person tries to make the window, it stops where everything still shows whole
// and the status line still has room for each of the program's own texts, in any font.
TEST(Window, AtItsSmallestSizeNothingIsCutOffOrOverlaps) {
  const struct {
    const char* name;
    int pointSize;  // 0: the default font
  } fonts[] = {{"the default font", 0}, {"a large font", 16}, {"a small font", 6}};
  for (const auto& [font, pointSize] : fonts) {
    SCOPED_TRACE(font);
    AppWindow ui;
    if (pointSize != 0) {
      QFont sized = ui.window->font();
      sized.setPointSize(pointSize);
      ui.window->setFont(sized);
      QTest::qWait(0);  // the layout takes up the new size hints
    }
    for (const QSize attempt : {QSize(1, 1), QSize(300, 150)}) {
      ui.window->resize(attempt);
      ASSERT_TRUE(WaitFor([&] { return ui.window->size() == attempt.expandedTo(ui.window->minimumSize()); }))
          << "a resize to " << attempt.width() << "x" << attempt.height() << " left " << ui.window->width() << "x"
          << ui.window->height() << ", the smallest size being " << ui.window->minimumWidth() << "x"
          << ui.window->minimumHeight();
      QTest::qWait(0);
      ExpectReadsInOrder(ui.window);
      ExpectNothingClippedOrOverlapping(ui.window);
    }
    auto* line = static_cast<StatusLine*>(ui.msgLabel);
    for (const StatusText* status : kStatusTexts) {
      Show(*line, *status);
      EXPECT_LE(line->heightForWidth(line->width()), line->height()) << status->text << " is cut off";
      EXPECT_TRUE(HasGlyphs(line->text(), line->font()));
    }
  }
}

// The status line alone at its smallest: each text that the program itself shows there fits, in
// either language the window speaks.
TEST(StatusLine, AtItsSmallestSizeShowsEachOfTheProgramsOwnTextsWhole) {
  for (const auto& [language, name] : {std::pair{WindowLanguage::kChinese, "in Chinese"}, std::pair{WindowLanguage::kEnglish, "in English"}}) {
    SCOPED_TRACE(name);
    const WindowTranslation translation(language);
    QWidget window;
    auto* layout = new FractionLayout(&window, QSize(1, 1));
    auto* line = new StatusLine(&window);
    layout->AddWidget(line, QRectF(0, 0, 1, 1));
    window.show();
    for (const StatusText* status : kStatusTexts) {
      Show(*line, *status);
      window.resize(1, 1);
      ASSERT_TRUE(WaitFor([&] { return window.size() == window.minimumSize() && line->size() == window.size(); }));
      EXPECT_LE(line->heightForWidth(line->width()), line->height())
          << line->text().toStdString() << " is cut off in a line of " << line->width() << "x" << line->height();
    }
  }
}

// The list's entries come from the network; however long, they leave the window's smallest size
// as it was.
TEST(DropDown, ALongEntryLeavesTheWindowsSmallestSizeAlone) {
  const auto smallest = [](const QString& entry) {
    QWidget window;
    auto* layout = new FractionLayout(&window, QSize(100, 100));
    auto* field = new DropDown(&window);
    layout->AddWidget(field, QRectF(0, 0, 1, 1));
    field->ReplaceList({entry});
    return layout->minimumSize();
  };
  EXPECT_EQ(smallest(QString(200, QLatin1Char('x'))).width(), smallest(QStringLiteral("x")).width());
}

TEST(Window, TypedTextStaysOutOfTheLists) {
  AppWindow ui;
  TypeInto(ui.netMode, QStringLiteral("自定义"));
  Press(Qt::Key_Return);
  Press(Qt::Key_Tab);
  EXPECT_EQ(ui.ListOf(ui.netMode), ModeNames());
  EXPECT_EQ(ui.netMode->currentText(), QStringLiteral("自定义"));
}

TEST(Window, TabWalksTheFieldsThenTheButtons) {
  AppWindow ui;
  ClickInto(ui.deviceIps);
  QStringList visited{ui.deviceIps->objectName()};
  for (int i = 0; i < 6; ++i) {
    Press(Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    // A drop-down's text field takes the focus on its behalf.
    while (focused->objectName().isEmpty() && focused->parentWidget() != nullptr) focused = focused->parentWidget();
    visited << focused->objectName();
  }
  EXPECT_EQ(visited.join(' ').toStdString(), "deviceIps netName netMode hardwareCheckSumOpen dfBt queryBtn setBtn");
  EXPECT_FALSE(ui.window->windowIcon().isNull());
}

// Space, Return and Enter each press the button that has the focus. Each row's text differs from
// the one before, so that every press shows.
TEST(Window, SpaceReturnAndEnterPressTheFocusedButton) {
  AppWindow ui;
  const struct {
    const char* key;
    Qt::Key code;
    Qt::KeyboardModifiers modifiers;
    QPushButton* button;
    const char* status;
  } presses[] = {
      {"Space", Qt::Key_Space, Qt::NoModifier, ui.queryBtn, "请选择设备ip！"},
      {"Space", Qt::Key_Space, Qt::NoModifier, ui.setBtn, "请选择网口！"},
      {"Return", Qt::Key_Return, Qt::NoModifier, ui.queryBtn, "请选择设备ip！"},
      {"Return", Qt::Key_Return, Qt::NoModifier, ui.setBtn, "请选择网口！"},
      {"Enter", Qt::Key_Enter, Qt::KeypadModifier, ui.queryBtn, "请选择设备ip！"},
      {"Enter", Qt::Key_Enter, Qt::KeypadModifier, ui.setBtn, "请选择网口！"},
      {"Return", Qt::Key_Return, Qt::NoModifier, ui.dfBt, "正在查找设备！"},
  };
  for (const auto& press : presses) {
    const std::string row = std::string(press.key) + " on " + press.button->text().toStdString();
    TabTo(press.button);
    ASSERT_NE(ui.msgLabel->text().toStdString(), press.status) << row;
    Press(press.code, press.modifiers);
    EXPECT_EQ(ui.msgLabel->text().toStdString(), press.status) << row;
  }
}

// Return and Enter in a field press no button: with every field empty, 查找, 查询 and 配置 would
// each show their text.
TEST(Window, ReturnAndEnterInAFieldPressNoButton) {
  AppWindow ui;
  for (QComboBox* field : {ui.deviceIps, ui.netName, ui.netMode}) {
    ClickInto(field);
    Press(Qt::Key_Return);
    Press(Qt::Key_Enter, Qt::KeypadModifier);
  }
  EXPECT_EQ(ui.msgLabel->text().toStdString(), "");
  EXPECT_FALSE(Locked(ui.window)) << "查找 was pressed";
}

// Assistive technology reads the window through Qt's accessibility interfaces, as a screen reader does.
TEST(Window, AssistiveTechnologyNamesEveryFieldAndReadsTheStatusLine) {
  AppWindow ui;
  const struct {
    QWidget* field;
    const char* name;
  } fields[] = {{ui.deviceIps, "设备ip列表"}, {ui.netName, "网口名称"}, {ui.netMode, "网口模式"}};
  for (const auto& [field, name] : fields) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr) << name;
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), name);
  }
  for (QWidget* choice : {static_cast<QWidget*>(ui.checksumOn), static_cast<QWidget*>(ui.checksumOff)}) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(choice)->text(QAccessible::Description), QStringLiteral("硬件校验"));
  }

  Click(ui.queryBtn);
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(ui.msgLabel);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("请选择设备ip！"));
  EXPECT_EQ(status->text(QAccessible::Description), QString()) << "the tooltip's markup is heard";
}

TEST(StatusLine, AnUpdateChangesOnlyWhatItNames) {
  QWidget parent;
  StatusLine line(&parent);
  const int defaultSize = line.font().pointSize();
  const QString familyUsed = QFontInfo(line.font()).family();
  line.Update(QStringLiteral("a"), {30, QColor(Qt::red), Qt::AlignCenter});
  line.Update(QStringLiteral("b"));
  EXPECT_EQ(line.text(), QStringLiteral("b"));
  EXPECT_EQ(line.font().pointSize(), 30);
  EXPECT_EQ(line.palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(line.alignment(), Qt::AlignCenter);
  line.Update(QStringLiteral("<b>c</b>"), {12, std::nullopt, std::nullopt});
  EXPECT_EQ(line.font().pointSize(), 12);
  EXPECT_EQ(QFontInfo(line.font()).family(), familyUsed);
  EXPECT_EQ(line.palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_NE(defaultSize, 30);
}

// A window whose port table was filled by a query answered by a device the test plays.
struct PortsListed {
  PortsListed() {
    ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 1, false), PortEntry("eth1", 2), PortEntry("port9", 0, true),
                                          PortEntry("eth7", 3, true)}));
  }

  int RowOf(const char* name) const { return ui.netName->findText(QString::fromLatin1(name)); }

  FakeDevice device;
  AppWindow ui;
};

struct WindowWithPorts : ::testing::Test, PortsListed {};

TEST_F(WindowWithPorts, PickingAPortShowsItsModeAndChecksum) {
  struct Pick {
    const char* port;
    int mode;
    bool radiosEnabled;
    bool checksumShown;
  };
  // Each row starts where the one before left off; "开启" shows true.
  const Pick picks[] = {
      {"eth0", 1, true, false},
      {"port9", 0, false, false},  // disabled, and the setting stays as eth0 left it
      {"eth1", 2, true, true},     // no setting from the device: eth0 and eth1 default to on
      {"eth0", 1, true, false},
  };
  for (const Pick& pick : picks) {
    PickFromList(ui.netName, RowOf(pick.port));
    EXPECT_EQ(ui.netName->currentText(), QString::fromLatin1(pick.port));
    EXPECT_EQ(ui.netMode->currentText(), ModeName(pick.mode)) << pick.port;
    EXPECT_EQ(ui.checksumOn->isEnabled(), pick.radiosEnabled) << pick.port;
    EXPECT_EQ(ui.checksumOff->isEnabled(), pick.radiosEnabled) << pick.port;
    EXPECT_EQ(ui.checksumOn->isChecked(), pick.checksumShown) << pick.port;
    EXPECT_NE(ui.checksumOn->isChecked(), ui.checksumOff->isChecked()) << pick.port;
  }
}

TEST_F(WindowWithPorts, TypingAPortNameAndLeavingTheFieldDoesNotPickIt) {
  PickFromList(ui.netName, RowOf("port9"));
  const auto leaveByTab = [] { Press(Qt::Key_Tab); };
  const auto leaveByClick = [&] { ClickInto(ui.netMode); };
  const auto leaveByReturn = [] { Press(Qt::Key_Return); };
  for (const auto& leave : {std::function<void()>(leaveByTab), std::function<void()>(leaveByClick),
                            std::function<void()>(leaveByReturn)}) {
    TypeInto(ui.netName, QStringLiteral("eth1"));
    leave();
    EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth1"));
    EXPECT_EQ(ui.netMode->currentText(), ModeName(0));
    EXPECT_FALSE(ui.checksumOn->isChecked());
    EXPECT_TRUE(ui.checksumOn->isEnabled()) << "the setting is offered for the eth1 the field shows";
  }
}

TEST_F(WindowWithPorts, PickingADeviceLeavesTheTableTheModeAndTheChecksumAlone) {
  PickFromList(ui.netName, RowOf("eth1"));
  PickFromList(ui.netMode, 0);
  Click(ui.checksumOff);
  ui.SearchAnsweredBy({"127.0.0.1"});
  const std::string printed = ui.StdoutOf([&] { PickFromList(ui.deviceIps, 0); });
  EXPECT_EQ(printed, "select device\n");
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()});
  EXPECT_EQ(ui.netName->currentText(), QString());
  EXPECT_EQ(ui.netMode->currentText(), ModeName(0));
  EXPECT_TRUE(ui.checksumOff->isChecked());
  EXPECT_EQ(ui.app.InterfaceTable().size(), 4u);
}

TEST_F(WindowWithPorts, AnAnswerOffersTheChecksumSettingOfTheFirstPortItLists) {
  PickFromList(ui.netName, RowOf("port9"));
  ASSERT_FALSE(ui.checksumOn->isEnabled());
  ui.QueryAnsweredBy(device, WriteMessage(QueryAnswer({PortEntry("eth0", 2, true)})));
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth0"));
  EXPECT_TRUE(ui.checksumOn->isChecked());
  EXPECT_TRUE(ui.checksumOn->isEnabled());
  EXPECT_TRUE(ui.checksumOff->isEnabled());
}

// A pick of a port that the latest answer has no usable record of is reported: a port it does
// not list changes nothing, and a port whose mode is none of the three empties the mode field, so
// that no other port's mode is shown (or sent) for it. Each row starts from a window of its own
// with the ports listed, and ends with the pick of list entry `pickedRow`.
TEST(WindowWithPortsListed, APickOfAPortWithoutAUsableRecordIsReportedAndChangesNothingAfterIt) {
  const struct {
    const char* name;
    std::function<void(PortsListed&)> before;
    std::function<int(const PortsListed&)> pickedRow;
    const char* report;
    int modeShown;  // -1: none
    std::optional<bool> checksumEnabled;
    std::optional<bool> checksumShownOn;
  } picks[] = {
      {"APortWithAnUnknownMode", [](PortsListed& w) { PickFromList(w.ui.netName, w.RowOf("port9")); },
       [](const PortsListed& w) { return w.RowOf("eth7"); }, "obrindel: select port: port mode 3 is not a known mode", -1,
       false, false},
      {"TheEmptyEntryOnceADeviceWasPicked",
       [](PortsListed& w) {
         PickFromList(w.ui.netName, w.RowOf("eth1"));
         PickFromList(w.ui.netMode, 0);
         Click(w.ui.checksumOff);
         w.ui.SearchAnsweredBy({"127.0.0.1"});
         PickFromList(w.ui.deviceIps, 0);
         ASSERT_EQ(w.ui.ListOf(w.ui.netName), QStringList{QString()});
       },
       [](const PortsListed&) { return 0; }, "obrindel: select port: no port \"\" in the latest answer", 0, false, false},
      {"AnAnswerWithoutPortsEmptiesTheTable",
       [](PortsListed& w) {
         PickFromList(w.ui.netName, w.RowOf("eth0"));
         // The device asked again answers with no port list: no port stays shown.
         w.ui.QueryAnsweredBy(w.device, R"({"method": "GET"})");
         ASSERT_TRUE(WaitFor([&] { return w.ui.app.InterfaceTable().empty(); }));
         EXPECT_EQ(w.ui.ListOf(w.ui.netName), QStringList{QString()});
         EXPECT_EQ(w.ui.netName->currentText(), QString());
       },
       [](const PortsListed&) { return 0; }, "obrindel: select port: no port \"\" in the latest answer", -1, false,
       std::nullopt},
  };
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.name);
    PortsListed w;
    ASSERT_NO_FATAL_FAILURE(pick.before(w));
    const std::string errors = w.ui.StderrOf([&] { PickFromList(w.ui.netName, pick.pickedRow(w)); });
    EXPECT_NE(errors.find(pick.report), std::string::npos) << errors;
    EXPECT_EQ(w.ui.netMode->currentText().toStdString(), pick.modeShown < 0 ? "" : ModeName(pick.modeShown).toStdString());
    if (pick.checksumEnabled) {
      EXPECT_EQ(w.ui.checksumOn->isEnabled(), *pick.checksumEnabled);
    }
    if (pick.checksumShownOn) {
      EXPECT_EQ(w.ui.checksumOn->isChecked(), *pick.checksumShownOn);
      EXPECT_EQ(w.ui.checksumOff->isChecked(), !*pick.checksumShownOn);
    }
  }
}

// Last in this file: each row runs the application's event loop until the window closes, as the
// program itself does.
TEST(WindowKeys, CtrlQAndCtrlWCloseTheWindowFromAnyControl) {
  const struct {
    const char* name;
    Qt::Key key;
    const char* focused;
  } closings[] = {
      {"Ctrl+Q in the device field", Qt::Key_Q, "deviceIps"},
      {"Ctrl+W in the mode field", Qt::Key_W, "netMode"},
      {"Ctrl+Q on 查询", Qt::Key_Q, "queryBtn"},
      {"Ctrl+W on 开启", Qt::Key_W, "hardwareCheckSumOpen"},
  };
  for (const auto& closing : closings) {
    AppWindow ui;
    TabTo(Find<QWidget>(ui.window, closing.focused));
    QObject keys;
    QTimer::singleShot(0, &keys, [&] { Press(closing.key, Qt::ControlModifier); });
    // A window that stays open ends the loop all the same, and the row fails.
    QTimer::singleShot(3000, &keys, [] { QApplication::exit(1); });
    EXPECT_EQ(ui.app.Run(), 0) << closing.name;
    EXPECT_FALSE(ui.window->isVisible()) << closing.name;
  }
}

}  // namespace
}  // namespace obrindel::testing
