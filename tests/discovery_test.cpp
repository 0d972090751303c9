// Finding devices: the requests on the wire, the device list, the one-second lock.
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TestNetwork.h"

#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace obrindel::testing {
namespace {

const std::string kRequest = R"({"device": "mesh", "method": "discover"})";

bool AllEnabled(QWidget* window, bool enabled) {
  const auto controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  return controls.size() == 13 &&
         std::all_of(controls.begin(), controls.end(), [&](QWidget* c) { return c->isEnabled() == enabled; });
}

void Search(AppWindow& ui) {
  Click(ui.dfBt);
  ASSERT_TRUE(WaitFor([&] { return AllEnabled(ui.window, true); })) << "the window stayed locked";
}

TEST(Discovery, EveryLocalAddressAsksOnceAndEveryDeviceIsListedOnce) {
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  network.AddLan("lan2", "10.72.0.1", "10.72.0.2");
  EmulatorProcess device1({}, "lan1");
  EmulatorProcess device2({}, "lan2");
  // A third device on this host hears the request from every local address and answers each.
  EmulatorProcess localDevices({"--announce", "10.9.9.1", "--devices", "2"});
  AppWindow ui;

  Search(ui);

  const std::string port = std::to_string(*ui.app.DiscoveryPort());
  EXPECT_EQ(device1.LogLines(), std::vector<std::string>{"7000 10.71.0.1:" + port + " " + kRequest});
  EXPECT_EQ(device2.LogLines(), std::vector<std::string>{"7000 10.72.0.1:" + port + " " + kRequest});
  const std::vector<std::string> heardLocally = localDevices.LogLines();
  EXPECT_EQ(std::set<std::string>(heardLocally.begin(), heardLocally.end()),
            (std::set<std::string>{"7000 127.0.1.1:" + port + " " + kRequest, "7000 10.71.0.1:" + port + " " + kRequest,
                                   "7000 10.72.0.1:" + port + " " + kRequest}));
  EXPECT_EQ(heardLocally.size(), 3u);

  const QStringList listed = ui.ListOf(ui.deviceIps);
  EXPECT_EQ(listed.size(), 4) << listed.join(' ').toStdString();
  for (const char* address : {"10.71.0.2", "10.72.0.2", "10.9.9.1", "10.9.9.2"}) {
    EXPECT_EQ(listed.count(QString::fromLatin1(address)), 1) << address;
  }
  EXPECT_LT(listed.indexOf("10.9.9.1"), listed.indexOf("10.9.9.2")) << "one device's answers in the order sent";
}

TEST(Discovery, LocksTheWholeWindowForOneSecond) {
  EmulatorProcess device({"--announce", "10.9.9.1"});
  AppWindow ui;
  ui.checksumOn->setEnabled(false);  // as picking a port other than eth0 and eth1 leaves them
  ui.checksumOff->setEnabled(false);

  QElapsedTimer locked;
  locked.start();
  Click(ui.dfBt);
  EXPECT_TRUE(AllEnabled(ui.window, false));
  EXPECT_EQ(ui.msgLabel->text(), QStringLiteral("正在查找设备！"));
  EXPECT_EQ(ui.msgLabel->font().pointSize(), 24);
  EXPECT_EQ(ui.msgLabel->palette().color(QPalette::WindowText), QColor("#000000"));
  EXPECT_EQ(ui.msgLabel->alignment(), Qt::AlignCenter);
  ASSERT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == QStringList{"10.9.9.1"}; }));
  EXPECT_TRUE(AllEnabled(ui.window, false)) << "unlocked before the second was over";

  ASSERT_TRUE(WaitFor([&] { return AllEnabled(ui.window, true); }));
  EXPECT_GE(locked.elapsed(), 990);
  EXPECT_EQ(ui.msgLabel->text(), QStringLiteral("查找完成！"));
  EXPECT_TRUE(ui.deviceIps->isEditable());
}

TEST(Discovery, EachSearchStartsTheListAfreshButKeepsTheFieldsText) {
  AppWindow ui;
  {
    EmulatorProcess device({"--announce", "10.1.1.1", "--devices", "2"});
    Search(ui);
  }
  EXPECT_EQ(ui.ListOf(ui.deviceIps), (QStringList{"10.1.1.1", "10.1.1.2"}));
  PickFromList(ui.deviceIps, 1);

  Search(ui);  // nobody answers
  EXPECT_EQ(ui.ListOf(ui.deviceIps), (QStringList{"10.1.1.1", "10.1.1.2"}));
  EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.1.1.2"));

  EmulatorProcess other({"--announce", "10.2.2.2"});
  Search(ui);
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{"10.2.2.2"});
  EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.1.1.2"));

  // Answers after the search are still taken.
  SendDatagram("127.0.0.1", "127.0.0.1", *ui.app.DiscoveryPort(), R"({"ipAddr": "10.2.2.3"})");
  ASSERT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == QStringList({"10.2.2.2", "10.2.2.3"}); }));
}

TEST(Discovery, PickingADeviceEmptiesThePortField) {
  EmulatorProcess device({"--announce", "10.1.1.1"});
  AppWindow ui;
  Search(ui);
  ui.netName->addItems({"eth0", "eth1"});
  ui.netName->setEditText("eth1");

  ::testing::internal::CaptureStdout();
  PickFromList(ui.deviceIps, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "select device\n");
  EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.1.1.1"));
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()});
  EXPECT_EQ(ui.netName->currentText(), QString());
}

TEST(Discovery, HostileDatagramsAreReportedAndListNothing) {
  AppWindow ui;
  const std::uint16_t port = *ui.app.DiscoveryPort();
  const auto padded = [](const std::string& start, std::size_t length) {
    return start + std::string(length - start.size() - 1, ' ') + "}";
  };
  const std::string exactlyFull = padded(R"({"ipAddr": "10.5.5.5")", 1024);
  ASSERT_EQ(exactlyFull.size(), 1024u);
  struct Hostile {
    const char* name;
    std::string payload;
  };
  const Hostile cases[] = {
      {"not JSON", "hello"},
      {"invalid UTF-8", "{\"ipAddr\": \"10.0.0.\xff\"}"},
      {"over 1024 bytes", padded(R"({"ipAddr": "10.6.6.6")", 1025)},
      {"ipAddr null", R"({"ipAddr": null})"},
      {"ipAddr a number", R"({"ipAddr": 167772161})"},
      {"ipAddr an array", R"({"ipAddr": ["10.0.0.1"]})"},
      {"ipAddr an object", R"({"ipAddr": {"a": 1}})"},
      {"not an object", R"(["10.0.0.1"])"},
  };
  for (const auto& [name, payload] : cases) {
    const std::string errors = StderrOf([&] {
      SendDatagram("127.0.0.1", "127.0.0.1", port, payload);
      QTest::qWait(50);
    });
    EXPECT_NE(errors.find("discovery answer from 127.0.0.1"), std::string::npos) << name << ": " << errors;
  }
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{QString()});

  SendDatagram("127.0.0.1", "127.0.0.1", port, exactlyFull);
  EXPECT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == QStringList{"10.5.5.5"}; }))
      << "the listener stopped, or refused a message of exactly 1024 bytes";
}

TEST(Discovery, AnswersThatArriveWhileTheWindowIsBusyAreAppliedInOrder) {
  AppWindow ui;
  Click(ui.dfBt);
  const QStringList sent{"10.4.0.5", "10.4.0.3", "10.4.0.9", "10.4.0.1", "10.4.0.7"};
  for (const QString& address : sent) {
    SendDatagram("127.0.0.1", "127.0.0.1", *ui.app.DiscoveryPort(),
                 R"({"ipAddr": ")" + address.toStdString() + R"("})");
  }
  QThread::msleep(200);  // the GUI thread is busy; the answers wait
  EXPECT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == sent; })) << ui.ListOf(ui.deviceIps).join(' ').toStdString();
}

TEST(Discovery, NoAnswerIsLostOverAThousandSearches) {
  EmulatorProcess device({"--announce", "10.8.0.1", "--fresh-addresses"});
  AppWindow ui;
  std::uint32_t first = asio::ip::make_address_v4("10.8.0.1").to_uint();
  for (std::uint32_t search = 0; search < 1000; ++search) {
    ui.app.DeviceFindPro();
    const QString expected = QString::fromStdString(asio::ip::address_v4(first + search).to_string());
    ASSERT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == QStringList{expected}; }))
        << "answer to search " << search << " was lost";
  }
}

TEST(Discovery, ClosingTheWindowDuringASearchEndsTheRunCleanly) {
  // Answers keep coming for the whole run.
  EmulatorProcess device({"--announce", "10.20.0.1", "--devices", "1000000", "--rate", "20000"});
  AppWindow ui;
  QTimer::singleShot(0, ui.window, [&] { Click(ui.dfBt); });
  QTimer::singleShot(300, ui.window, [&] { ui.window->close(); });
  EXPECT_EQ(ui.app.Run(), 0);
  EXPECT_FALSE(ui.window->isVisible());
  QTest::qWait(1200);
  EXPECT_EQ(ui.msgLabel->text(), QStringLiteral("正在查找设备！")) << "the end of search ran against the closed window";
  EXPECT_TRUE(AllEnabled(ui.window, false));
}

}  // namespace
}  // namespace obrindel::testing
