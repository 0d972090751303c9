// Querying a device's ports: the request on the wire, the answer in the window, and what odd or
// hostile answers leave behind; and what a query or a configuration without the input it needs does.
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/TestNetwork.h"

#include <QTest>
#include <gtest/gtest.h>
#include <regex>

namespace obrindel::testing {
namespace {

using nlohmann::ordered_json;

TEST(Query, AskedDeviceFillsThePortsAndShowsTheFirst) {
  EmulatorProcess device({"--announce", "127.0.0.1"});
  AppWindow ui;
  ui.FindAndQuery(QStringLiteral("127.0.0.1"));

  EXPECT_EQ(ui.ListOf(ui.netName), (QStringList{"eth0", "eth1", "eth2", "wlan0"}));
  EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth0"));
  EXPECT_EQ(ui.netMode->currentText(), ModeName(0));
  EXPECT_TRUE(ui.checksumOn->isChecked());
  EXPECT_TRUE(ui.StatusShows(QStringLiteral("查询完成"), 24, "#008080", Qt::AlignCenter));

  const std::vector<std::string> heard = device.LogLines();
  ASSERT_EQ(heard.size(), 2u);
  // "7101 127.0.0.1:<port it came from> 127.0.0.1 <the query>": it names the port of the socket
  // it was sent from, its own.
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(heard[1], parts, std::regex(R"(7101 127\.0\.0\.1:(\d+) 127\.0\.0\.1 (.*))"))) << heard[1];
  EXPECT_EQ(parts[2].str(), AppWindow::QueryRequest(static_cast<std::uint16_t>(std::stoi(parts[1].str())))) << heard[1];
}

TEST(Query, ADeviceOnAnotherHostAnswersByName) {
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  EmulatorProcess device({}, "lan1");
  AppWindow ui;
  // Hosts file names are how users often reach a device.
  ASSERT_EQ(std::system("echo '10.71.0.2 plant-switch' >> /etc/hosts"), 0);
  TypeInto(ui.deviceIps, QStringLiteral("plant-switch"));
  Click(ui.queryBtn);
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  EXPECT_EQ(ui.ListOf(ui.netName).size(), 4);
}

ordered_json Without(ordered_json entry, const char* member) {
  entry.erase(member);
  return entry;
}

ordered_json With(ordered_json entry, const char* member, const ordered_json& value) {
  entry[member] = value;
  return entry;
}

struct OddAnswer {
  const char* name;
  std::string payload;
  QStringList portList;
  QString portText;
  int mode;  // index shown in the mode field, or -1 for an empty field
  bool checksumOn;
  QString status;
  bool reported;
  std::string source = "127.0.0.1";
};

// Each row starts from a good answer (eth0 in mode 1, checksum off), then queries again and gets
// the row's answer. An answer that cannot be read is not taken: the window shows what the query
// itself left (an emptied port list) and goes on waiting.
TEST(Query, OddAnswersLeaveWhatTheirHandlingReached) {
  FakeDevice device;
  AppWindow ui;
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  const auto answer = [](const std::vector<ordered_json>& ports) { return WriteMessage(QueryAnswer(ports)); };
  const std::string good = answer({PortEntry("eth0", 1, false), PortEntry("eth1", 2)});
  const QString done = QStringLiteral("查询完成");
  const QStringList cleared{QString()};
  const OddAnswer cases[] = {
      {"second entry without name", answer({PortEntry("a", 0), Without(PortEntry("b", 0), "name")}), cleared, "eth0", 1, false, "", true},
      {"first entry without mode", answer({Without(PortEntry("a", 0), "mode")}), cleared, "eth0", 1, false, "", true},
      {"entry without gateway", answer({Without(PortEntry("a", 0), "gateway")}), cleared, "eth0", 1, false, "", true},
      {"mode as text", answer({PortEntry("a", "0")}), cleared, "eth0", 1, false, "", true},
      {"checksum as text", answer({With(PortEntry("a", 0), "hardwareChecksum", "on")}), cleared, "eth0", 1, false, "", true},
      {"netIfConfig not an array", R"({"method": "GET", "netIfConfig": {"eth0": 1}})", cleared, "eth0", 1, false, "", true},
      // Nothing of the device shown before stays beside this one's ports.
      {"first mode 3", answer({PortEntry("x1", 3), PortEntry("x2", 0)}), {"x1", "x2"}, "x1", -1, false, done, true},
      // A device that lists no ports: nothing of the ports shown before stays.
      {"empty array", answer({}), cleared, "", -1, false, "", true},
      {"one name twice", answer({PortEntry("p", 0), PortEntry("p", 2)}), {"p", "p"}, "p", 2, false, done, false},
      {"first without checksum", answer({PortEntry("eth1", 0)}), {"eth1"}, "eth1", 0, true, done, false},
      {"no netIfConfig", R"({"method": "GET"})", cleared, "", -1, false, "", false},
      {"other method", R"({"method": "PUT", "netIfConfig": []})", cleared, "eth0", 1, false, "", true},
      {"no method", R"({"netIfConfig": []})", cleared, "eth0", 1, false, "", true},
      {"not JSON", "GET eth0", cleared, "eth0", 1, false, "", true},
      {"a member twice in an entry",
       R"({"method": "GET", "netIfConfig": [{"name": "eth9", "mode": 2, "ipMode": 0, "ip": "", "nwMask": "", "gateway": "", "mode": 0}]})",
       cleared, "eth0", 1, false, "", true},
      {"invalid UTF-8", R"({"method": "GET", "netIfConfig": [{"name": ")" "\xff" R"("}]})", cleared, "eth0", 1, false, "", true},
      {"over 1024 bytes", answer({PortEntry(std::string(1100, 'e'), 0)}), cleared, "eth0", 1, false, "", true},
      {"from another sender", good, cleared, "eth0", 1, false, "", true, "127.0.0.2"},
  };
  for (const OddAnswer& row : cases) {
    ui.QueryAnsweredBy(device, good);
    ASSERT_TRUE(ui.StatusBecomes(done)) << row.name;
    const std::string errors = ui.StderrOf([&] {
      ui.QueryAnsweredBy(device, row.payload, row.source);
      QTest::qWait(150);
    });
    EXPECT_EQ(ui.ListOf(ui.netName), row.portList) << row.name;
    EXPECT_EQ(ui.netName->currentText(), row.portText) << row.name;
    EXPECT_EQ(ui.netMode->currentText(), row.mode < 0 ? QString() : ModeName(row.mode)) << row.name;
    EXPECT_EQ(ui.checksumOn->isChecked(), row.checksumOn) << row.name;
    EXPECT_EQ(ui.msgLabel->text(), row.status) << row.name;
    EXPECT_EQ(errors.find("obrindel: ") != std::string::npos, row.reported) << row.name << ": " << errors;
  }
  ui.QueryAnsweredBy(device, good);
  EXPECT_TRUE(ui.StatusBecomes(done)) << "the reply receiver stopped";
}

// A request's port takes no answer once the request has ended, not even from its device.
TEST(Query, AnswersAfterTheRequestEndedAreDropped) {
  FakeDevice device;
  AppWindow ui;
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  const auto query = ui.QueryReceivedBy(device);
  device.Answer(query, WriteMessage(QueryAnswer({PortEntry("eth1", 1)})));
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  ui.msgLabel->clear();
  const std::string errors = ui.StderrOf([&] {
    SendDatagram("127.0.0.2", "127.0.0.1", query.ReplyPort(), WriteMessage(QueryAnswer({PortEntry("eth0", 0)})));
    device.Answer(query, WriteMessage(QueryAnswer({PortEntry("eth0", 0)})));
    EXPECT_TRUE(ui.ReportAppears("after the query to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_NE(errors.find("dropped: no request waits for an answer at port " + std::to_string(query.ReplyPort())), std::string::npos) << errors;
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{"eth1"});
  EXPECT_EQ(ui.msgLabel->text(), QString());
}

// A new request takes the place of the one before, even where it cannot be sent: the device asked
// before no longer has its answers taken.
TEST(Query, ARequestThatCannotBeSentIsReportedAndEndsTheOneBefore) {
  FakeDevice device;
  AppWindow ui;
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  const auto query = ui.QueryReceivedBy(device);

  // No route leads to this address, so the send fails.
  TypeInto(ui.deviceIps, QStringLiteral("10.99.0.1"));
  ui.StderrOf([&] {
    Click(ui.queryBtn);
    EXPECT_TRUE(ui.ReportAppears("obrindel: query: send to 10.99.0.1: ")) << ui.errorsSeen;
    device.Answer(query, WriteMessage(QueryAnswer({PortEntry("eth1", 2)})));
    EXPECT_TRUE(ui.ReportAppears("after the query to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_EQ(ui.msgLabel->text(), QString());
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()});
}

struct MissingInput {
  const char* name;
  QPushButton* AppWindow::*button;
  QString device;  // typed into the device field
  QString port;    // typed into the port field
  QString status;  // shown in red, 24 pt, centred; empty: the line is emptied and `report` says why
  std::string report;
  QStringList portsListed;  // the port list afterwards; the port field keeps its text
};

// Each row starts from a window that queried the device: its ports listed, "查询完成" shown.
TEST(QueryAndConfiguration, WithoutTheInputTheyNeedNothingIsSentAndTheUserIsTold) {
  FakeDevice device;
  AppWindow ui;
  const QStringList ports{"eth0", "eth1"};
  const QString unresolvable = QStringLiteral("no-such-device.invalid");
  // A name that does not resolve is reported once the engine has tried it, off the window's thread.
  const MissingInput cases[] = {
      {"query without a device", &AppWindow::queryBtn, QString(), "eth1", QStringLiteral("请选择设备ip！"), "", {QString()}},
      {"query of a name that does not resolve", &AppWindow::queryBtn, unresolvable, "eth1", QString(),
       "obrindel: query: no-such-device.invalid: ", {QString()}},
      {"configure without a port", &AppWindow::setBtn, "127.0.0.1", QString(), QStringLiteral("请选择网口！"), "", ports},
      {"configure without a device", &AppWindow::setBtn, QString(), "eth0", QStringLiteral("请选择设备ip！"), "", ports},
      {"configure a name that does not resolve", &AppWindow::setBtn, unresolvable, "eth0", QString(),
       "obrindel: configure: no-such-device.invalid: ", ports},
  };
  for (const MissingInput& row : cases) {
    ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 0), PortEntry("eth1", 1)}));
    ASSERT_EQ(ui.ListOf(ui.netName), ports) << row.name;
    TypeInto(ui.deviceIps, row.device);
    TypeInto(ui.netName, row.port);

    const std::string errors = ui.StderrOf([&] {
      Click(ui.*row.button);
      if (!row.report.empty()) {
        EXPECT_TRUE(ui.ReportAppears(row.report)) << row.name << ": " << ui.errorsSeen;
      }
    });
    if (row.status.isEmpty()) {
      EXPECT_EQ(ui.msgLabel->text(), QString()) << row.name;
    } else {
      EXPECT_TRUE(ui.StatusShows(row.status, 24, "red", Qt::AlignCenter)) << row.name;
      EXPECT_EQ(AllReports(errors), 0) << row.name << ": " << errors;
    }
    EXPECT_EQ(ui.ListOf(ui.netName), row.portsListed) << row.name;
    EXPECT_EQ(ui.netName->currentText(), row.port) << row.name;
    EXPECT_FALSE(device.Receive(std::chrono::milliseconds(100)).has_value()) << row.name << ": the device was sent a request";
  }
}

}  // namespace
}  // namespace obrindel::testing
