// Every answer belongs to the request it answers: nothing one device sent is shown, or sent, as
// another's. Devices played by the test answer late, twice, unasked, or in part; the window is
// driven with real gestures, and each device's bytes are compared with what the window shows.
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/TestNetwork.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;

// The exact bytes of a configuration of `port` in `mode` with the checksum `on`, as `request`
// should be: naming the port it was sent from.
std::string Configuration(const FakeDevice::Request& request, const std::string& port, int mode, bool on) {
  return AppWindow::ConfigurationRequest(std::string(R"({"hardwareChecksum": )") + (on ? "true" : "false") +
                                             R"(, "ipMode": 0, "name": ")" + port + R"(", "mode": )" + std::to_string(mode) + "}",
                                         request.sender.port());
}

// Two devices, A at 127.0.0.1 and B at 127.0.0.2, both listed by a search.
struct TwoDevices : ::testing::Test {
  void SetUp() override { ui.SearchAnsweredBy({"127.0.0.1", "127.0.0.2"}); }

  // Picks A, shows A's ports, presses "配置" and returns the configuration A receives.
  FakeDevice::Request ConfigurationSentToA() {
    PickFromList(ui.deviceIps, 0);
    ui.QueryAnsweredBy(a, portsOfA);
    if (!ui.StatusBecomes(QStringLiteral("查询完成"))) throw std::runtime_error("A's ports were not shown");
    Click(ui.setBtn);
    const auto configuration = a.Receive();
    if (!configuration) throw std::runtime_error("no configuration reached A");
    return *configuration;
  }

  FakeDevice a{"127.0.0.1"};
  FakeDevice b{"127.0.0.2"};
  AppWindow ui;
  const std::string portsOfA = WriteMessage(QueryAnswer({PortEntry("eth0", 0, false), PortEntry("eth1", 1, true), PortEntry("eth2", 2)}));
};

// A answers late, after the user picked B from the list: A's answer is not shown under B's
// address, and nothing of A's is sent to B.
TEST_F(TwoDevices, ALateAnswerAfterAPickIsNotShown) {
  PickFromList(ui.deviceIps, 0);
  const auto query = ui.QueryReceivedBy(a);
  PickFromList(ui.deviceIps, 1);
  const std::string errors = ui.StderrOf([&] {
    a.Answer(query, portsOfA);
    EXPECT_TRUE(ui.ReportAppears("after the query to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()});
  EXPECT_EQ(ui.msgLabel->text(), QString());
  EXPECT_TRUE(ui.app.InterfaceTable().empty());

  // A's verdict, late, after B was picked: no "配置成功" under B.
  const auto configuration = ConfigurationSentToA();
  PickFromList(ui.deviceIps, 1);
  ui.StderrOf([&] {
    a.Answer(configuration, WriteMessage(ConfigAnswer(200, "ok")));
    EXPECT_TRUE(ui.ReportAppears("after the configuration to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_EQ(ui.msgLabel->text(), QString());
  EXPECT_FALSE(b.Receive(50ms).has_value());
}

// A's verdict comes late, and from B's address, to the port A's configuration named, while B's
// configuration waits: B's request named a port of its own, and shows only B's own verdict. The
// user types each configuration without a query, so that A's is the only request made before.
TEST_F(TwoDevices, ALateAnswerFromAnothersAddressIsNotTakenForIt) {
  const auto configure = [&](const QString& device, FakeDevice& receiver) {
    TypeInto(ui.deviceIps, device);
    TypeInto(ui.netName, QStringLiteral("eth1"));
    Click(ui.setBtn);
    return receiver.Receive();
  };
  const auto toA = configure(QStringLiteral("127.0.0.1"), a);
  ASSERT_TRUE(toA.has_value());
  const auto toB = configure(QStringLiteral("127.0.0.2"), b);
  ASSERT_TRUE(toB.has_value());
  EXPECT_EQ(toB->payload, Configuration(*toB, "eth1", -1, false));  // no mode picked: what the window sends then
  EXPECT_NE(toB->ReplyPort(), toA->ReplyPort());
  const std::string printed = ui.StdoutOf([&] {
    ui.StderrOf([&] {
      b.Answer(*toA, WriteMessage(ConfigAnswer(200, "ok")));
      EXPECT_TRUE(ui.ReportAppears("from 127.0.0.2:7101: dropped")) << ui.errorsSeen;
    });
    EXPECT_EQ(ui.msgLabel->text(), QString()) << "A's verdict was shown for B";
    b.Answer(*toB, WriteMessage(ConfigAnswer(503, "busy: refused")));
    EXPECT_TRUE(ui.StatusBecomes(QStringLiteral("配置失败 : busy: refused")));
  });
  EXPECT_EQ(printed, "----post res: {\"code\":503,\"method\":\"POST\",\"msg\":\"busy: refused\"}\n");
}

// Typing another device has the same effect as picking one.
TEST_F(TwoDevices, ALateAnswerAfterTypingIsNotShown) {
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  const auto query = ui.QueryReceivedBy(a);
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.2"));
  ui.StderrOf([&] {
    a.Answer(query, portsOfA);
    EXPECT_TRUE(ui.ReportAppears("after the query to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()});
  EXPECT_EQ(ui.msgLabel->text(), QString());
}

// The device sends its answer a second time after the user made their choices: the choices stay,
// and "配置" sends them.
TEST_F(TwoDevices, ARepeatedAnswerLeavesTheUsersChoices) {
  PickFromList(ui.deviceIps, 0);
  const auto query = ui.QueryReceivedBy(a);
  a.Answer(query, portsOfA);
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  PickFromList(ui.netName, 1);
  PickFromList(ui.netMode, 2);
  Click(ui.checksumOff);
  ui.StderrOf([&] {
    a.Answer(query, portsOfA);
    EXPECT_TRUE(ui.ReportAppears("after the query to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth1"));
  EXPECT_EQ(ui.netMode->currentText(), ModeName(2));
  EXPECT_TRUE(ui.checksumOff->isChecked());
  Click(ui.setBtn);
  const auto configuration = a.Receive();
  ASSERT_TRUE(configuration.has_value());
  EXPECT_EQ(configuration->payload, Configuration(*configuration, "eth1", 2, false));
}

// Datagrams from the device's address when nothing waits, or from another of its ports: none
// turns a refusal into a success or replaces the ports.
TEST_F(TwoDevices, AnswersNobodyWaitsForChangeNothing) {
  const auto configuration = ConfigurationSentToA();
  a.Answer(configuration, WriteMessage(ConfigAnswer(503, "busy")));
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("配置失败 : busy")));
  const std::uint16_t replyPort = configuration.ReplyPort();
  ui.StderrOf([&] {
    SendDatagram("127.0.0.1", "127.0.0.1", replyPort, WriteMessage(ConfigAnswer(200, "ok")));
    SendDatagram("127.0.0.1", "127.0.0.1", replyPort, WriteMessage(QueryAnswer({PortEntry("wlan9", 0)})));
    EXPECT_TRUE(ui.ReportAppears("after the configuration to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_EQ(ui.msgLabel->text(), QStringLiteral("配置失败 : busy"));
  EXPECT_EQ(ui.ListOf(ui.netName), (QStringList{"eth0", "eth1", "eth2"}));
  EXPECT_EQ(ui.app.InterfaceTable().count("wlan9"), 0u);
}

struct MixedAnswer {
  const char* name;
  nlohmann::ordered_json firstPortOfB;
  QString modeShown;  // empty: no mode
  bool checksumOn;
  bool checksumOffered;
  std::string sent;  // the port setting "配置" then sends to B
};

// A's eth1 is shown (mode 1, checksum on); B answers a query with a first port that gives no valid
// mode or no checksum: nothing of A's stays beside B's port, and "配置" sends B nothing of A's.
TEST_F(TwoDevices, NothingOfOneDeviceIsShownBesideAnother) {
  const MixedAnswer cases[] = {
      {"mode 5", PortEntry("eth0", 5, false), QString(), false, true, R"("eth0", -1, false)"},
      {"mode -1", PortEntry("eth0", -1, false), QString(), false, true, R"("eth0", -1, false)"},
      {"no checksum on eth0", PortEntry("eth0", 0), ModeName(0), true, true, R"("eth0", 0, true)"},
      {"checksum on a port without the setting", PortEntry("port9", 2, false), ModeName(2), false, false, R"("port9", 2, false)"},
  };
  for (const MixedAnswer& row : cases) {
    PickFromList(ui.deviceIps, 0);
    ui.QueryAnsweredBy(a, portsOfA);
    ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成"))) << row.name;
    PickFromList(ui.netName, 1);
    ASSERT_TRUE(ui.checksumOn->isChecked()) << row.name;

    PickFromList(ui.deviceIps, 1);
    ui.QueryAnsweredBy(b, WriteMessage(QueryAnswer({row.firstPortOfB, PortEntry("wlan0", 0)})));
    ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成"))) << row.name;
    EXPECT_EQ(ui.netMode->currentText(), row.modeShown) << row.name;
    EXPECT_EQ(ui.checksumOn->isChecked(), row.checksumOn) << row.name;
    EXPECT_EQ(ui.checksumOn->isEnabled(), row.checksumOffered) << row.name;
    EXPECT_EQ(ui.checksumOff->isEnabled(), row.checksumOffered) << row.name;

    Click(ui.setBtn);
    const auto configuration = b.Receive();
    ASSERT_TRUE(configuration.has_value()) << row.name;
    std::string port, checksum;
    int mode = 0;
    {
      const auto setting = nlohmann::json::parse(configuration->payload)["netIfConfig"][0];
      port = setting["name"];
      mode = setting["mode"];
      checksum = setting["hardwareChecksum"].dump();
    }
    EXPECT_EQ("\"" + port + "\", " + std::to_string(mode) + ", " + checksum, row.sent) << row.name;
    b.Answer(*configuration, WriteMessage(ConfigAnswer(200, "ok")));
    ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("配置成功"))) << row.name;
  }
}

// A's eth1 is shown; B, typed and asked, answers that it has no ports: none of A's stays shown,
// and "配置" has no port to send B.
TEST_F(TwoDevices, ADeviceWithoutPortsIsShownWithoutAnothersPort) {
  for (const char* answer : {R"({"method": "GET"})", R"({"method": "GET", "netIfConfig": []})"}) {
    PickFromList(ui.deviceIps, 0);
    ui.QueryAnsweredBy(a, portsOfA);
    ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成"))) << answer;
    PickFromList(ui.netName, 1);

    TypeInto(ui.deviceIps, QStringLiteral("127.0.0.2"));
    ui.StderrOf([&] {
      ui.QueryAnsweredBy(b, answer);
      EXPECT_TRUE(WaitFor([&] { return ui.netName->currentText().isEmpty(); })) << answer;
    });
    EXPECT_EQ(ui.netMode->currentText(), QString()) << answer;
    EXPECT_FALSE(ui.checksumOn->isEnabled()) << answer;
    Click(ui.setBtn);
    EXPECT_TRUE(ui.StatusShows(QStringLiteral("请选择网口！"), 24, "red", Qt::AlignCenter)) << answer;
    EXPECT_FALSE(b.Receive(100ms).has_value()) << answer << ": B was sent a configuration";
  }
}

struct ButtonsAfter {
  const char* name;
  std::function<void(AppWindow&, FakeDevice&)> userDoes;
  bool offered;
};

// The checksum buttons take input exactly when the port field shows eth0 or eth1. Each row
// starts from A's ports shown with eth2 picked (buttons off).
TEST_F(TwoDevices, TheChecksumButtonsFollowThePortShown) {
  const ButtonsAfter cases[] = {
      {"a pick of eth1", [](AppWindow& ui, FakeDevice&) { PickFromList(ui.netName, 1); }, true},
      {"a pick of eth2 after eth0", [](AppWindow& ui, FakeDevice&) { PickFromList(ui.netName, 0), PickFromList(ui.netName, 2); }, false},
      {"typing eth0", [](AppWindow& ui, FakeDevice&) { TypeInto(ui.netName, "eth0"), Press(Qt::Key_Tab); }, true},
      {"typing eth00", [](AppWindow& ui, FakeDevice&) { TypeInto(ui.netName, "eth00"); }, false},
      {"an answer listing eth0 first",
       [this](AppWindow& ui, FakeDevice& device) { ui.QueryAnsweredBy(device, portsOfA), ui.StatusBecomes(QStringLiteral("查询完成")); }, true},
      {"an answer listing wlan0 first",
       [](AppWindow& ui, FakeDevice& device) {
         ui.QueryAnsweredBy(device, WriteMessage(QueryAnswer({PortEntry("wlan0", 0), PortEntry("eth0", 0)})));
         ui.StatusBecomes(QStringLiteral("查询完成"));
       },
       false},
      {"a search, eth2 shown", [](AppWindow& ui, FakeDevice&) { ui.SearchAnsweredBy({"127.0.0.1"}); }, false},
      {"a search, eth1 shown", [](AppWindow& ui, FakeDevice&) { PickFromList(ui.netName, 1), ui.SearchAnsweredBy({"127.0.0.1"}); }, true},
      {"a pick of a device, which empties the port field", [](AppWindow& ui, FakeDevice&) { PickFromList(ui.netName, 0), PickFromList(ui.deviceIps, 0); }, false},
  };
  PickFromList(ui.deviceIps, 0);
  for (const ButtonsAfter& row : cases) {
    ui.QueryAnsweredBy(a, portsOfA);
    ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成"))) << row.name;
    PickFromList(ui.netName, 2);
    ASSERT_FALSE(ui.checksumOn->isEnabled()) << row.name;
    row.userDoes(ui, a);
    EXPECT_EQ(ui.checksumOn->isEnabled(), row.offered) << row.name;
    EXPECT_EQ(ui.checksumOff->isEnabled(), row.offered) << row.name;
  }
}

// A configuration that a device could not read whole (it reads 1,024 bytes) is not sent: the
// status line says the port name is too long. Each of these names, six bytes a character once
// escaped, makes one.
TEST(LongRequests, AreRefusedBeforeTheyAreSent) {
  FakeDevice device;
  AppWindow ui;
  std::string listed;
  for (int i = 0; i < 300; ++i) listed += "网";
  // The device lists the name in UTF-8, within its own 1,024 bytes.
  const std::string answer = R"({"method": "GET", "netIfConfig": [{"name": ")" + listed +
                             R"(", "mode": 0, "ipMode": 0, "ip": "", "nwMask": "", "gateway": ""}]})";
  ASSERT_LE(answer.size(), 1024u);
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  ui.QueryAnsweredBy(device, answer);
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  const struct {
    const char* name;
    std::function<void()> userDoes;
  } cases[] = {
      {"a name the device listed", [] {}},
      {"a typed name of 1,100 characters", [&] { TypeInto(ui.netName, QString(1100, QLatin1Char('e'))); }},
  };
  for (const auto& row : cases) {
    row.userDoes();
    const std::string errors = ui.StderrOf([&] { Click(ui.setBtn); });
    EXPECT_TRUE(ui.StatusShows(QStringLiteral("网口名称过长！"), 24, "red", Qt::AlignCenter)) << row.name;
    EXPECT_NE(errors.find("obrindel: configure: the request would be "), std::string::npos) << row.name << ": " << errors;
    EXPECT_FALSE(device.Receive(100ms).has_value()) << row.name << ": sent";
  }
  TypeInto(ui.netName, QString(900, QLatin1Char('e')));
  Click(ui.setBtn);
  const auto sent = device.Receive();
  ASSERT_TRUE(sent.has_value()) << "a long name that fits is sent";
  EXPECT_LE(sent->payload.size(), 1024u);
}

// The user sends a configuration, then another before the device's verdict on the first has
// come; the device takes the first and refuses the later one. However late the first verdict
// comes, and after however many configurations, only the last one's verdict is shown and printed:
// each request named a port of its own.
TEST(LateAnswers, AVerdictIsShownOnlyForTheConfigurationItAnswers) {
  for (const int configurations : {2, 20}) {
    SCOPED_TRACE(std::to_string(configurations) + " configurations in a row");
    FakeDevice device;
    AppWindow ui;
    ui.QueryFilledBy(device, QueryAnswer({PortEntry("eth0", 0, false), PortEntry("eth1", 1, true)}));
    PickFromList(ui.netName, 1);
    std::vector<FakeDevice::Request> sent;
    for (int i = 0; i < configurations; ++i) {
      PickFromList(ui.netMode, i + 1 == configurations ? 0 : 2);
      Click(ui.setBtn);
      const auto configuration = device.Receive();
      ASSERT_TRUE(configuration.has_value()) << i;
      EXPECT_EQ(configuration->payload, Configuration(*configuration, "eth1", i + 1 == configurations ? 0 : 2, true)) << i;
      sent.push_back(*configuration);
    }
    std::set<std::uint16_t> ports;
    for (const auto& request : sent) ports.insert(request.ReplyPort());
    EXPECT_EQ(ports.size(), sent.size()) << "two configurations named one port";
    std::string printed;
    ui.StderrOf([&] {
      printed = ui.StdoutOf([&] {
        // The earlier verdicts come late, the latest first; then the verdict on the last one.
        for (std::size_t i = sent.size() - 1; i-- > 0;) device.Answer(sent[i], WriteMessage(ConfigAnswer(200, "ok")));
        EXPECT_TRUE(ui.ReportAppears("after the configuration to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
        EXPECT_EQ(ui.msgLabel->text(), QString()) << "a late verdict was shown";
        device.Answer(sent.back(), WriteMessage(ConfigAnswer(503, "busy: refused")));
        EXPECT_TRUE(ui.StatusBecomes(QStringLiteral("配置失败 : busy: refused")));
      });
    });
    EXPECT_EQ(printed, "----post res: {\"code\":503,\"method\":\"POST\",\"msg\":\"busy: refused\"}\n")
        << "printed what the device asked last did not send for its request";
  }
}

// A query whose answer comes late, built before a configuration that came between: the answer to
// the query after the configuration is the one shown.
TEST(LateAnswers, AQueryAnswerIsShownOnlyForTheQueryItAnswers) {
  FakeDevice device;
  AppWindow ui;
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  const std::string before = WriteMessage(QueryAnswer({PortEntry("eth0", 0, true), PortEntry("eth1", 1, true)}));
  const std::string after = WriteMessage(QueryAnswer({PortEntry("eth0", 0, true), PortEntry("eth1", 2, true)}));
  const auto first = ui.QueryReceivedBy(device);
  TypeInto(ui.netName, QStringLiteral("eth1"));
  PickFromList(ui.netMode, 2);
  Click(ui.setBtn);
  const auto configuration = device.Receive();
  ASSERT_TRUE(configuration.has_value());
  device.Answer(*configuration, WriteMessage(ConfigAnswer(200, "ok")));
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("配置成功")));
  const auto second = ui.QueryReceivedBy(device);
  EXPECT_NE(second.ReplyPort(), first.ReplyPort());
  ui.StderrOf([&] {
    device.Answer(first, before);
    EXPECT_TRUE(ui.ReportAppears("after the query to 127.0.0.1 that it answers had ended (late)")) << ui.errorsSeen;
  });
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()}) << "the first query's answer was shown for the second";
  device.Answer(second, after);
  ASSERT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));
  PickFromList(ui.netName, 1);
  EXPECT_EQ(ui.netMode->currentText(), ModeName(2));
}

struct NotOneDevice {
  const char* typed;
};

// A device is one host: a multicast or broadcast address, 0.0.0.0 or a reserved one is never
// listed and never sent to, whether announced, typed, or what a name resolves to.
TEST(OneHost, AddressesThatReachManyOrNoneAreNeverListedOrSentTo) {
  std::ofstream("/etc/hosts", std::ios::app) << "224.0.0.1 every-device\n";
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");  // a network of this host's, 10.71.0.0/24
  FakeDevice device;  // 127.0.0.1, where a stray send from this namespace would be seen at worst
  AppWindow ui(WindowModel::kSearchPeriod);
  ui.StderrOf([&] {
    Click(ui.dfBt);
    for (const char* announced : {"224.0.0.1", "239.255.255.250", "255.255.255.255", "0.0.0.0", "240.0.0.1", "10.71.0.255", "10.71.0.0"}) {
      ui.Announce(announced);
    }
    ui.Announce("10.1.2.3");
    EXPECT_TRUE(ui.ReportAppears("not listed: 224.0.0.1: a multicast address")) << ui.errorsSeen;
    ASSERT_TRUE(WaitFor([&] { return Unlocked(ui.window); }));
  });
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{"10.1.2.3"});

  for (const char* typed : {"224.0.0.1", "255.255.255.255", "0.0.0.0", "240.0.0.1"}) {
    TypeInto(ui.deviceIps, QString::fromLatin1(typed));
    const std::string errors = ui.StderrOf([&] { Click(ui.queryBtn); });
    EXPECT_TRUE(ui.StatusShows(QStringLiteral("设备地址无效！"), 24, "red", Qt::AlignCenter)) << typed;
    EXPECT_NE(errors.find(std::string("obrindel: query: ") + typed + ": "), std::string::npos) << typed << ": " << errors;
  }
  TypeInto(ui.deviceIps, QStringLiteral("every-device"));
  ui.StderrOf([&] {
    Click(ui.queryBtn);
    EXPECT_TRUE(ui.ReportAppears("obrindel: query: every-device resolves to 224.0.0.1: a multicast address")) << ui.errorsSeen;
  });
  EXPECT_TRUE(ui.StatusShows(QStringLiteral("设备地址无效！"), 24, "red", Qt::AlignCenter)) << "resolved to";
  // A network's broadcast address is known as one only from this host's cards, as it goes out.
  TypeInto(ui.deviceIps, QStringLiteral("10.71.0.255"));
  ui.StderrOf([&] {
    Click(ui.queryBtn);
    EXPECT_TRUE(ui.ReportAppears("obrindel: query: 10.71.0.255 is the broadcast address of the network on this host's card v-lan1"))
        << ui.errorsSeen;
  });
  EXPECT_TRUE(ui.StatusBecomes(QStringLiteral("设备地址无效！"))) << "a network's broadcast address";
  TypeInto(ui.deviceIps, QStringLiteral("10.71.0.0"));
  ui.StderrOf([&] {
    Click(ui.queryBtn);
    EXPECT_TRUE(ui.ReportAppears("obrindel: query: 10.71.0.0 is the address of the network on this host's card v-lan1")) << ui.errorsSeen;
  });
  EXPECT_FALSE(device.Receive(50ms).has_value());
}

// A name server that never answers: the window takes input all the while, a new request or a
// pick abandons the name, and the window closes at once.
TEST(Names, ASilentNameServerNeverHoldsUpTheWindow) {
  const SilentNameServer silent;
  FakeDevice device;
  ExpectCleanExit([&](AppWindow& ui) {
    TypeInto(ui.deviceIps, QStringLiteral("plant-switch.example"));
    QElapsedTimer clicked;
    clicked.start();
    Click(ui.queryBtn);
    EXPECT_LT(clicked.elapsed(), 500) << "the click waited for the name";
    TypeInto(ui.netName, QStringLiteral("eth1"));
    Press(Qt::Key_Tab);
    EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth1"));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == ui.netMode || focused->parentWidget() == ui.netMode) << "the keys were not taken";

    // Another device, typed and asked: its answer is shown; the name is not waited for.
    TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
    ui.QueryAnsweredBy(device, WriteMessage(QueryAnswer({PortEntry("eth0", 1)})));
    EXPECT_TRUE(ui.StatusBecomes(QStringLiteral("查询完成")));

    // The window closes while a name resolves.
    TypeInto(ui.deviceIps, QStringLiteral("plant-switch.example"));
    Click(ui.queryBtn);
  });
}

}  // namespace
}  // namespace obrindel::testing
