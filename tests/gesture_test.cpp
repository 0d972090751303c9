// What the user chose is what the device gets: gestures as a person makes them (clicks at the
// controls, typed keys, Tab, Return, the focus moving on), against devices the test plays, and the
// exact bytes each device receives.
#include "tests/support/AppWindow.h"
#include "tests/support/FakeDevice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace obrindel::testing {
namespace {

// A port setting as the window shows it.
struct Setting {
  QString port;
  int mode;  // index into the mode names
  bool checksumOn;
};

Setting Shown(const AppWindow& ui) {
  return {ui.netName->currentText(), static_cast<int>(ModeNames().indexOf(ui.netMode->currentText())),
          ui.checksumOn->isChecked()};
}

// The exact bytes of a configuration of `setting`, as `request` should be: naming the port it
// was sent from.
std::string ConfigurationOf(const Setting& setting, const FakeDevice::Request& request) {
  return AppWindow::ConfigurationRequest(std::string(R"({"hardwareChecksum": )") + (setting.checksumOn ? "true" : "false") +
                                             R"(, "ipMode": 0, "name": ")" + setting.port.toStdString() + R"(", "mode": )" +
                                             std::to_string(setting.mode) + "}",
                                         request.sender.port());
}

struct PortGesture {
  const char* name;
  std::function<void(AppWindow&)> userDoes;  // ends with pressing "配置"
  Setting sent;
};

// Each row starts from eth0 picked, then the video encoder mode picked and "关闭" clicked; the
// device listed eth0 (mode 0, off), eth1 (mode 1, on) and eth2 (mode 2), whose pick disables the
// checksum buttons and leaves their setting as it was.
TEST(Gestures, ConfigureSendsWhatTheWindowShows) {
  FakeDevice device;
  AppWindow ui;
  ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 0, false), PortEntry("eth1", 1, true), PortEntry("eth2", 2, true)}));
  const Setting typedEth1{"eth1", 2, false};
  const Setting pickedEth1{"eth1", 1, true};
  const PortGesture gestures[] = {
      {"typed port name, then a click on 配置",
       [](AppWindow& ui) { TypeInto(ui.netName, "eth1"), Click(ui.setBtn); }, typedEth1},
      {"typed port name, Tab to 配置, Space",
       [](AppWindow& ui) { TypeInto(ui.netName, "eth1"), TabTo(ui.setBtn), Press(Qt::Key_Space); }, typedEth1},
      {"typed port name, Return in the field, then 配置",
       [](AppWindow& ui) { TypeInto(ui.netName, "eth1"), Press(Qt::Key_Return), Click(ui.setBtn); }, typedEth1},
      {"typed port name, a click into the mode field, then 配置",
       [](AppWindow& ui) { TypeInto(ui.netName, "eth1"), ClickInto(ui.netMode), Click(ui.setBtn); }, typedEth1},
      {"typed mode name, Tab away, then 配置",
       [](AppWindow& ui) { TypeInto(ui.netMode, ModeName(1)), Press(Qt::Key_Tab), Click(ui.setBtn); }, {"eth0", 1, false}},
      {"the wheel over the port field, then 配置",
       [](AppWindow& ui) { Wheel(ui.netName, -1), Click(ui.setBtn); }, {"eth0", 2, false}},
      {"a pick from the open list by mouse, then 配置",
       [](AppWindow& ui) { PickFromList(ui.netName, 1), Click(ui.setBtn); }, pickedEth1},
      {"a pick from the open list by keyboard, then 配置",
       [](AppWindow& ui) { PickFromListByKeyboard(ui.netName, 1), Click(ui.setBtn); }, pickedEth1},
      {"Down on the closed port field, then 配置",
       [](AppWindow& ui) { ClickInto(ui.netName), Press(Qt::Key_Down), Click(ui.setBtn); }, pickedEth1},
      // Keys on the closed field step from the entry it shows, not from the entry picked last.
      {"eth2 picked, typed eth0, Alt+Up on the closed field (eth0 is first), then 配置",
       [](AppWindow& ui) {
         PickFromList(ui.netName, 2), TypeInto(ui.netName, "eth0"), Press(Qt::Key_Up, Qt::AltModifier), Click(ui.setBtn);
       },
       {"eth0", 2, false}},
      {"Down twice on the closed field, a typed text that is no entry, Up, then 配置",
       [](AppWindow& ui) {
         ClickInto(ui.netName), Press(Qt::Key_Down), Press(Qt::Key_Down);
         TypeInto(ui.netName, "zzz"), Press(Qt::Key_Up), Click(ui.setBtn);
       },
       {"zzz", 2, true}},
      {"eth1 picked, a typed text that is no entry, Alt+Up, then 配置",
       [](AppWindow& ui) {
         PickFromList(ui.netName, 1), TypeInto(ui.netName, "zzz"), Press(Qt::Key_Up, Qt::AltModifier), Click(ui.setBtn);
       },
       {"zzz", 1, true}},
      {"eth2 picked, typed eth1, Ctrl+PageUp, then 配置",
       [](AppWindow& ui) {
         PickFromList(ui.netName, 2), TypeInto(ui.netName, "eth1"), Press(Qt::Key_PageUp, Qt::ControlModifier);
         Click(ui.setBtn);
       },
       {"eth0", 0, false}},
      {"eth2 picked, a typed text that is no entry, Ctrl+PageDown (to the first entry), then 配置",
       [](AppWindow& ui) {
         PickFromList(ui.netName, 2), TypeInto(ui.netName, "zzz"), Press(Qt::Key_PageDown, Qt::ControlModifier);
         Click(ui.setBtn);
       },
       {"eth0", 0, false}},
  };
  for (const PortGesture& row : gestures) {
    PickFromList(ui.netName, 0);
    PickFromList(ui.netMode, 2);
    Click(ui.checksumOff);
    row.userDoes(ui);
    const auto request = device.Receive();
    ASSERT_TRUE(request.has_value()) << row.name;
    EXPECT_EQ(request->payload, ConfigurationOf(row.sent, *request)) << row.name;
    const Setting shown = Shown(ui);
    EXPECT_EQ(ConfigurationOf(shown, *request), request->payload) << row.name << ": the window shows otherwise";
  }
}

struct DeviceGesture {
  const char* name;
  std::function<void(AppWindow&)> userDoes;  // ends with pressing "查询"
  std::size_t asked;                         // which device gets the query
  bool picked;                               // whether the gestures picked a device
};

// Each row starts from a search that listed 127.0.0.2 and 127.0.0.1, a pick of 127.0.0.2, and a
// query that filled the port field with eth0.
TEST(Gestures, QuerySendsToTheDeviceTheFieldShowsAndOnlyAPickEmptiesThePorts) {
  FakeDevice devices[] = {FakeDevice("127.0.0.1"), FakeDevice("127.0.0.2"), FakeDevice("127.0.0.3")};
  AppWindow ui;
  const DeviceGesture gestures[] = {
      {"typed address listed at another position, then 查询",
       [](AppWindow& ui) { TypeInto(ui.deviceIps, "127.0.0.1"), Click(ui.queryBtn); }, 0, false},
      {"a second search still listing the field's text elsewhere, a click into the field, 查询",
       [](AppWindow& ui) {
         ui.SearchAnsweredBy({"127.0.0.3", "127.0.0.2"});
         ClickInto(ui.deviceIps), Click(ui.queryBtn);
       },
       1, false},
      {"typed address, Return, Tab to 查询, Space",
       [](AppWindow& ui) { TypeInto(ui.deviceIps, "127.0.0.1"), Press(Qt::Key_Return), TabTo(ui.queryBtn), Press(Qt::Key_Space); },
       0, false},
      {"a second search listing the field's text second, Up on the closed field, then 查询",
       [](AppWindow& ui) {
         ui.SearchAnsweredBy({"127.0.0.3", "127.0.0.2"});
         ClickInto(ui.deviceIps), Press(Qt::Key_Up), Click(ui.queryBtn);
       },
       2, true},
      {"a typed address that is no entry, Down on the closed field, then 查询",
       [](AppWindow& ui) { TypeInto(ui.deviceIps, "127.0.0.9"), Press(Qt::Key_Down), Click(ui.queryBtn); }, 1, true},
      {"the address listed second typed, Ctrl+PageUp on the closed field, then 查询",
       [](AppWindow& ui) {
         TypeInto(ui.deviceIps, "127.0.0.1"), Press(Qt::Key_PageUp, Qt::ControlModifier), Click(ui.queryBtn);
       },
       1, true},
      {"a typed address that is no entry, Ctrl+PageDown on the closed field, then 查询",
       [](AppWindow& ui) {
         TypeInto(ui.deviceIps, "127.0.0.9"), Press(Qt::Key_PageDown, Qt::ControlModifier), Click(ui.queryBtn);
       },
       1, true},
      {"the wheel over the device field, then 查询",
       [](AppWindow& ui) { Wheel(ui.deviceIps, -1), Click(ui.queryBtn); }, 1, false},
      {"a pick from the open list by mouse, then 查询",
       [](AppWindow& ui) { PickFromList(ui.deviceIps, 1), Click(ui.queryBtn); }, 0, true},
      {"a pick from the open list by keyboard, then 查询",
       [](AppWindow& ui) { PickFromListByKeyboard(ui.deviceIps, 1), Click(ui.queryBtn); }, 0, true},
  };
  for (const DeviceGesture& row : gestures) {
    ui.SearchAnsweredBy({"127.0.0.2", "127.0.0.1"});
    PickFromList(ui.deviceIps, 0);
    ui.QueryFilledBy(devices[1], QueryAnswer({PortEntry("eth0", 0)}));
    // The pick above prints "select device" too, from the reporter's own thread: it must be out
    // before the row's output is watched.
    ui.app.Reports().Flush();

    const std::string printed = ui.StdoutOf([&] { row.userDoes(ui); });
    EXPECT_EQ(printed, row.picked ? "select device\n" : "") << row.name;
    EXPECT_EQ(ui.netName->currentText(), row.picked ? QString() : QStringLiteral("eth0")) << row.name;
    for (std::size_t i = 0; i < std::size(devices); ++i) {
      const auto request = devices[i].Receive(std::chrono::milliseconds(i == row.asked ? 2000 : 50));
      if (i != row.asked) {
        EXPECT_FALSE(request.has_value()) << row.name << ": " << devices[i].Address() << " was asked";
        continue;
      }
      ASSERT_TRUE(request.has_value()) << row.name << ": " << devices[i].Address() << " was not asked";
      EXPECT_EQ(request->payload, AppWindow::QueryRequest(request->sender.port())) << row.name;
      EXPECT_EQ(ui.deviceIps->currentText().toStdString(), devices[i].Address()) << row.name;
    }
  }
}

// The open list starts at the entry the field shows, so that Return there picks what the user
// sees, and Up and Down step from it as on the closed field. Each row starts from a search that
// listed 127.0.0.2, 127.0.0.1 and 127.0.0.3, opens the list with Alt+Down and ends with Return.
TEST(Gestures, TheListOpensAtTheEntryTheFieldShows) {
  AppWindow ui;
  const struct {
    const char* name;
    std::function<void()> userDoes;
    std::vector<Qt::Key> keysInTheList;
    const char* picked;
  } rows[] = {
      {"the address listed second typed", [&] { TypeInto(ui.deviceIps, "127.0.0.1"); }, {}, "127.0.0.1"},
      {"the address listed third typed, then Up", [&] { TypeInto(ui.deviceIps, "127.0.0.3"); }, {Qt::Key_Up}, "127.0.0.1"},
      {"the third picked, then the first typed",
       [&] { PickFromList(ui.deviceIps, 2), TypeInto(ui.deviceIps, "127.0.0.2"); }, {}, "127.0.0.2"},
      {"an address that is no entry typed, then Down", [&] { TypeInto(ui.deviceIps, "10.9.9.9"); }, {Qt::Key_Down},
       "127.0.0.2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ui.SearchAnsweredBy({"127.0.0.2", "127.0.0.1", "127.0.0.3"});
    row.userDoes();
    ui.app.Reports().Flush();
    const std::string printed = ui.StdoutOf([&] {
      Press(Qt::Key_Down, Qt::AltModifier);
      // Open, and in front: the window system has made it the window that takes the keys.
      QWindow* list = ui.deviceIps->view()->window()->windowHandle();
      ASSERT_TRUE(WaitFor([&] { return ui.deviceIps->view()->isVisible() && QGuiApplication::focusWindow() == list; }));
      for (const Qt::Key key : row.keysInTheList) Press(key);
      Press(Qt::Key_Return);
      ASSERT_TRUE(WaitFor([&] { return !ui.deviceIps->view()->isVisible(); }));
    });
    EXPECT_EQ(printed, "select device\n");
    EXPECT_EQ(ui.deviceIps->currentText().toStdString(), row.picked);
  }
}

// Home, End, Page Up and Page Down in the open list move as in any list, also from a field text
// that is no entry, where the list opens with no entry current and at its top. Each row types its
// text into the field (a row of 40 listed devices, 127.0.0.1 to 127.0.0.40, just after one was
// picked at the end of the list), opens the list with Alt+Down, presses its keys and Return; the
// last row, End, then queries the device it picked. `page` is how many rows the open list shows.
TEST(Gestures, HomeEndAndThePageKeysInTheOpenListMoveAsInAnyList) {
  FakeDevice last("127.0.0.40");
  AppWindow ui;
  QStringList listed;
  for (int i = 1; i <= 40; ++i) listed << QStringLiteral("127.0.0.%1").arg(i);
  ui.SearchAnsweredBy(listed);
  ASSERT_EQ(ui.ListOf(ui.deviceIps), listed);
  QAbstractItemView* list = ui.deviceIps->view();
  const auto openList = [&] {
    Press(Qt::Key_Down, Qt::AltModifier);
    QWindow* shown = list->window()->windowHandle();
    return WaitFor([&] { return list->isVisible() && QGuiApplication::focusWindow() == shown; });
  };
  ClickInto(ui.deviceIps);
  ASSERT_TRUE(openList());
  const int page = list->viewport()->height() / list->visualRect(list->model()->index(0, 0)).height();
  Press(Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
  ASSERT_GT(page, 2);
  ASSERT_LT(page, 20) << "the page keys need a list longer than two pages";

  const char* const noEntry = "10.66.0.2";
  const struct {
    const char* typed;
    std::vector<Qt::Key> keysInTheList;
    int picked;  // the row Return picks
  } rows[] = {
      {noEntry, {Qt::Key_Home}, 0},
      {noEntry, {Qt::Key_PageDown}, page - 1},
      {noEntry, {Qt::Key_PageDown, Qt::Key_PageDown}, 2 * (page - 1)},
      {noEntry, {Qt::Key_PageUp}, 0},
      {noEntry, {Qt::Key_End, Qt::Key_PageUp}, 39 - (page - 1)},
      {noEntry, {Qt::Key_End, Qt::Key_Home}, 0},
      {noEntry, {Qt::Key_Down}, 0},
      {noEntry, {Qt::Key_Up}, 0},
      {"127.0.0.21", {Qt::Key_Home}, 0},
      {"127.0.0.21", {Qt::Key_End}, 39},
      {"127.0.0.21", {Qt::Key_PageDown}, 20 + page - 1},
      {"127.0.0.21", {Qt::Key_PageUp}, 20 - (page - 1)},
      {noEntry, {Qt::Key_End}, 39},
  };
  for (const auto& row : rows) {
    std::string keys;
    for (const Qt::Key key : row.keysInTheList) keys += " " + QKeySequence(key).toString().toStdString();
    SCOPED_TRACE(std::string(row.typed) + " typed, then" + keys);
    if (row.typed == noEntry) PickFromList(ui.deviceIps, 39);
    TypeInto(ui.deviceIps, QString::fromLatin1(row.typed));
    ui.app.Reports().Flush();
    const std::string printed = ui.StdoutOf([&] {
      ASSERT_TRUE(openList());
      const QModelIndex current = list->currentIndex();
      if (row.typed == noEntry) {
        EXPECT_FALSE(current.isValid()) << "the list opened at entry " << current.row();
        EXPECT_EQ(list->indexAt(QPoint(1, 1)).row(), 0) << "the list opened elsewhere than at its top";
      } else {
        EXPECT_EQ(current.row(), 20) << "the list opened elsewhere than at the entry the field shows";
      }
      for (const Qt::Key key : row.keysInTheList) Press(key);
      // The row the keys went to shows as chosen, not only as current.
      EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex())) << "row " << list->currentIndex().row() << " not highlighted";
      Press(Qt::Key_Return);
      ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
    });
    EXPECT_EQ(printed, "select device\n");
    EXPECT_EQ(ui.deviceIps->currentText().toStdString(), listed[row.picked].toStdString());
  }
  Click(ui.queryBtn);
  const auto query = last.Receive();
  ASSERT_TRUE(query.has_value()) << "the query went elsewhere than to the last device";
  EXPECT_EQ(query->payload, AppWindow::QueryRequest(query->sender.port()));
}

TEST(Gestures, KeysDuringTheSearchLockChangeNothingAndTheFocusComesBack) {
  AppWindow ui(WindowModel::kSearchPeriod);
  TypeInto(ui.deviceIps, "10.1.1.1");
  TabTo(ui.dfBt);
  Press(Qt::Key_Space);
  ASSERT_TRUE(Locked(ui.window));
  for (const Qt::Key key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Space}) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : ui.window, key);
  }
  ASSERT_TRUE(WaitFor([&] { return Unlocked(ui.window); }));
  EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.1.1.1"));
  EXPECT_EQ(QApplication::focusWidget(), ui.dfBt) << "a keyboard user goes on from the button they pressed";
  Press(Qt::Key_Space);
  EXPECT_EQ(ui.msgLabel->text(), QStringLiteral("正在查找设备！")) << "Space on the focused 查找 searches again";
}

}  // namespace
}  // namespace obrindel::testing
