// The main window as a user first sees it, and what picking a port shows.
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/FakeDevice.h"
#include "ui/StatusLine.h"

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace obrindel::testing {
namespace {

struct Placement {
  const char* name;
  QString text;
  QRectF fraction;
};

const Placement kControls[] = {
    {"dILabel", QStringLiteral("设备ip列表"), {0.1, 0.1, 0.3, 0.1}},
    {"deviceIps", QString(), {0.25, 0.1, 0.3, 0.1}},
    {"dfBt", QStringLiteral("查找"), {0.6, 0.1, 0.2, 0.1}},
    {"netNameLabel", QStringLiteral("网口名称"), {0.1, 0.25, 0.2, 0.1}},
    {"netName", QString(), {0.25, 0.25, 0.3, 0.1}},
    {"netModeLabel", QStringLiteral("网口模式"), {0.1, 0.4, 0.2, 0.1}},
    {"netMode", QString(), {0.25, 0.4, 0.3, 0.1}},
    {"hardwareLabel", QStringLiteral("硬件校验"), {0.1, 0.55, 0.2, 0.1}},
    {"hardwareCheckSumOpen", QStringLiteral("开启"), {0.25, 0.55, 0.2, 0.1}},
    {"hardwareCheckSumClose", QStringLiteral("关闭"), {0.4, 0.55, 0.2, 0.1}},
    {"queryBtn", QStringLiteral("查询"), {0.6, 0.25, 0.2, 0.1}},
    {"setBtn", QStringLiteral("配置"), {0.6, 0.4, 0.2, 0.1}},
    {"msgLabel", QString(), {0.1, 0.75, 0.7, 0.2}},
};

QString CaptionOf(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  return QString();
}

void ExpectPlacedByFractions(QWidget* window) {
  const QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(controls.size(), static_cast<qsizetype>(std::size(kControls)));
  for (std::size_t i = 0; i < std::size(kControls); ++i) {
    const Placement& expected = kControls[i];
    QWidget* control = controls[static_cast<qsizetype>(i)];
    EXPECT_EQ(control->objectName(), QString::fromLatin1(expected.name)) << "creation order at " << i;
    const QRectF& f = expected.fraction;
    const QRect want(qRound(f.x() * window->width()), qRound(f.y() * window->height()), qRound(f.width() * window->width()),
                     qRound(f.height() * window->height()));
    EXPECT_EQ(control->geometry(), want) << expected.name << " in a window of " << window->width() << "x"
                                         << window->height();
  }
}

TEST(Window, StartsEmptyWithEveryControlInPlace) {
  AppWindow ui;
  EXPECT_EQ(ui.window->windowTitle(), QStringLiteral("设备硬件校验配置"));
  EXPECT_EQ(ui.window->size(), QSize(460, 240));
  ExpectPlacedByFractions(ui.window);
  for (const Placement& control : kControls) {
    QWidget* widget = Find<QWidget>(ui.window, control.name);
    EXPECT_EQ(CaptionOf(widget), control.text) << control.name;
    EXPECT_TRUE(widget->isEnabled()) << control.name;
  }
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
  EXPECT_EQ(ui.msgLabel->font().family(), QStringLiteral("华文新魏"));
  EXPECT_EQ(ui.msgLabel->frameShape(), QFrame::Box);
}

TEST(Window, LayoutScalesWithTheWindow) {
  AppWindow ui;
  ui.window->resize(920, 600);
  QTest::qWait(0);
  ExpectPlacedByFractions(ui.window);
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
  EXPECT_TRUE(AllEnabled(ui.window, true));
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
  line.Update(QStringLiteral("a"), {30, QColor(Qt::red), Qt::AlignCenter});
  line.Update(QStringLiteral("b"));
  EXPECT_EQ(line.text(), QStringLiteral("b"));
  EXPECT_EQ(line.font().pointSize(), 30);
  EXPECT_EQ(line.palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(line.alignment(), Qt::AlignCenter);
  line.Update(QStringLiteral("<b>c</b>"), {12, std::nullopt, std::nullopt});
  EXPECT_EQ(line.font().pointSize(), 12);
  EXPECT_EQ(line.font().family(), QStringLiteral("华文新魏"));
  EXPECT_EQ(line.palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_NE(defaultSize, 30);
}

// A window whose port table was filled by a query answered by a device the test plays.
struct WindowWithPorts : ::testing::Test {
  void SetUp() override {
    ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 1, false), PortEntry("eth1", 2), PortEntry("port9", 0, true),
                                          PortEntry("eth7", 3, true)}));
  }

  int RowOf(const char* name) const { return ui.netName->findText(QString::fromLatin1(name)); }

  FakeDevice device;
  AppWindow ui;
};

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

TEST_F(WindowWithPorts, APortWithAnUnknownModeIsReportedAndChangesNothingAfterIt) {
  PickFromList(ui.netName, RowOf("port9"));
  const std::string errors = ui.StderrOf([&] { PickFromList(ui.netName, RowOf("eth7")); });
  EXPECT_NE(errors.find("obrindel: select port: port mode 3 is not a known mode"), std::string::npos) << errors;
  EXPECT_EQ(ui.netMode->currentText(), ModeName(0));
  EXPECT_FALSE(ui.checksumOn->isEnabled());
  EXPECT_FALSE(ui.checksumOn->isChecked());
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
    EXPECT_FALSE(ui.checksumOn->isEnabled());
    EXPECT_FALSE(ui.checksumOn->isChecked());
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

  // The port list now holds one empty entry: picking it finds no port and changes nothing.
  const std::string errors = ui.StderrOf([&] { PickFromList(ui.netName, 0); });
  EXPECT_NE(errors.find("obrindel: select port: no port \"\" in the latest answer"), std::string::npos) << errors;
  EXPECT_EQ(ui.netMode->currentText(), ModeName(0));
  EXPECT_TRUE(ui.checksumOff->isChecked());
  EXPECT_TRUE(ui.checksumOn->isEnabled());
}

TEST_F(WindowWithPorts, AnAnswerNeverChangesWhetherTheChecksumCanBeSet) {
  PickFromList(ui.netName, RowOf("port9"));
  ASSERT_FALSE(ui.checksumOn->isEnabled());
  ui.QueryAnsweredBy(device, WriteMessage(QueryAnswer({PortEntry("eth0", 2, true)})));
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth0"));
  EXPECT_TRUE(ui.checksumOn->isChecked());
  EXPECT_FALSE(ui.checksumOn->isEnabled());
  EXPECT_FALSE(ui.checksumOff->isEnabled());
}

TEST_F(WindowWithPorts, AnAnswerWithoutPortsEmptiesTheTable) {
  PickFromList(ui.netName, RowOf("eth0"));
  // The device asked last answers a query, and then once more with no port list.
  const auto again = ui.QueryReceivedBy(device);
  device.Answer(again, *ui.app.ReplyPort(), WriteMessage(QueryAnswer({PortEntry("eth0", 1), PortEntry("eth1", 0)})));
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  device.Answer(again, *ui.app.ReplyPort(), R"({"method": "GET"})");
  ASSERT_TRUE(WaitFor([&] { return ui.app.InterfaceTable().empty(); }));
  EXPECT_EQ(ui.ListOf(ui.netName), (QStringList{"eth0", "eth1"})) << "the list is only replaced by ports";

  const std::string errors = ui.StderrOf([&] { PickFromList(ui.netName, 1); });
  EXPECT_NE(errors.find("obrindel: select port: no port \"eth1\" in the latest answer"), std::string::npos) << errors;
  EXPECT_EQ(ui.netMode->currentText(), ModeName(1));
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
