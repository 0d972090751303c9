// Finding devices: the requests on the wire, the device list, the one-second lock.
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/TestNetwork.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <optional>
#include <set>

namespace obrindel::testing {
namespace {

const std::string kRequest = R"({"device": "mesh", "method": "discover"})";

void Search(AppWindow& ui) {
  Click(ui.dfBt);
  ASSERT_TRUE(WaitFor([&] { return Unlocked(ui.window); })) << "the window stayed locked";
}

TEST(Discovery, EveryLocalAddressAsksOnceAndEveryDeviceIsListedOnce) {
  TestNetwork network;
  network.AddLan("lan1", "10.71.0.1", "10.71.0.2");
  network.AddLan("lan2", "10.72.0.1", "10.72.0.2");
  EmulatorProcess device1({}, "lan1");
  EmulatorProcess device2({}, "lan2");
  // A third device on this host hears the request from every local address and answers each.
  EmulatorProcess localDevices({"--announce", "10.9.9.1", "--devices", "2"});
  AppWindow ui(WindowModel::kSearchPeriod);

  Search(ui);

  const std::string port = std::to_string(*ui.app.DiscoveryPort());
  EXPECT_EQ(device1.LogLines(), std::vector<std::string>{"7000 10.71.0.1:" + port + " 255.255.255.255 " + kRequest});
  EXPECT_EQ(device2.LogLines(), std::vector<std::string>{"7000 10.72.0.1:" + port + " 255.255.255.255 " + kRequest});
  const std::vector<std::string> heardLocally = localDevices.LogLines();
  EXPECT_EQ(std::set<std::string>(heardLocally.begin(), heardLocally.end()),
            (std::set<std::string>{"7000 127.0.1.1:" + port + " 255.255.255.255 " + kRequest,
                                   "7000 10.71.0.1:" + port + " 255.255.255.255 " + kRequest,
                                   "7000 10.72.0.1:" + port + " 255.255.255.255 " + kRequest}));
  EXPECT_EQ(heardLocally.size(), 3u);

  const QStringList listed = ui.ListOf(ui.deviceIps);
  EXPECT_EQ(listed.size(), 4) << listed.join(' ').toStdString();
  for (const char* address : {"10.71.0.2", "10.72.0.2", "10.9.9.1", "10.9.9.2"}) {
    EXPECT_EQ(listed.count(QString::fromLatin1(address)), 1) << address;
  }
  EXPECT_LT(listed.indexOf("10.9.9.1"), listed.indexOf("10.9.9.2")) << "one device's answers in the order sent";
}

// Puts `text` in /etc/hosts until it goes out of scope.
class HostsFile {
 public:
  explicit HostsFile(const std::string& text) {
    std::ifstream current("/etc/hosts");
    original.assign(std::istreambuf_iterator<char>(current), std::istreambuf_iterator<char>());
    std::ofstream("/etc/hosts") << text;
  }
  HostsFile(const HostsFile&) = delete;
  HostsFile& operator=(const HostsFile&) = delete;
  ~HostsFile() { std::ofstream("/etc/hosts") << original; }

 private:
  std::string original;
};

struct LockedSearch {
  const char* name;
  const char* hosts;              // /etc/hosts while the window starts; nullptr: as the namespace has it
  QStringList listedWhileLocked;  // the device list once the search has done its work
  QStringList listedAfter;        // ... and once the window is unlocked
  const char* heardFrom;          // the address the device hears the request from; nullptr: none
  std::string report;             // written during the search; "" for none
};

TEST(Discovery, LocksTheWholeWindowForOneSecondWhateverTheSearchFinds) {
  const LockedSearch cases[] = {
      {"a device answers", nullptr, {"10.9.9.1"}, {"10.9.9.1"}, "127.0.1.1", ""},
      // The host's own name resolves to an address that no interface holds, and no interface can
      // broadcast: there is no address to search from. The list keeps its empty entry until the
      // search ends and shows that nobody answered.
      {"no address to search from", "127.0.0.1 localhost\n192.0.2.77 obrindel-test\n", {QString()}, {}, nullptr,
       "obrindel: find from 192.0.2.77: "},
  };
  for (const LockedSearch& row : cases) {
    EmulatorProcess device({"--announce", "10.9.9.1"});
    std::optional<HostsFile> hosts;
    if (row.hosts) hosts.emplace(row.hosts);
    AppWindow ui(WindowModel::kSearchPeriod);
    hosts.reset();
    ui.checksumOn->setEnabled(false);  // as picking a port other than eth0 and eth1 leaves them
    ui.checksumOff->setEnabled(false);

    QElapsedTimer locked;
    const std::string errors = ui.StderrOf([&] {
      Click(ui.dfBt);
      locked.start();
      EXPECT_TRUE(Locked(ui.window)) << row.name;
      EXPECT_TRUE(ui.StatusShows(QStringLiteral("正在查找设备！"), 24, "#000000", Qt::AlignCenter)) << row.name;
      if (!row.report.empty()) {
        EXPECT_TRUE(ui.ReportAppears(row.report)) << row.name << ": " << ui.errorsSeen;
      }
      EXPECT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == row.listedWhileLocked; }))
          << row.name << ": " << ui.ListOf(ui.deviceIps).join(' ').toStdString();
      EXPECT_TRUE(Locked(ui.window)) << row.name << ": unlocked before the second was over";
      ASSERT_TRUE(WaitFor([&] { return Unlocked(ui.window); })) << row.name << ": the window stayed locked";
    });
    EXPECT_GE(locked.elapsed(), 990) << row.name;
    EXPECT_TRUE(ui.StatusShows(QStringLiteral("查找完成！"), 24, "#000000", Qt::AlignCenter)) << row.name;
    EXPECT_EQ(ui.ListOf(ui.deviceIps), row.listedAfter) << row.name;
    const std::vector<std::string> heard = device.LogLines();
    if (row.heardFrom) {
      EXPECT_EQ(heard, std::vector<std::string>{"7000 " + std::string(row.heardFrom) + ":" +
                                                std::to_string(*ui.app.DiscoveryPort()) + " 255.255.255.255 " + kRequest})
          << row.name;
    } else {
      EXPECT_TRUE(heard.empty()) << row.name << ": " << heard.front();
    }
    if (row.report.empty()) {
      EXPECT_EQ(AllReports(errors), 0) << row.name << ": " << errors;
    }
    // Unlocked for the keyboard too: the fields take typing again.
    TypeInto(ui.deviceIps, QStringLiteral("10.9.9.1"));
    EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.9.9.1")) << row.name;
  }
}

TEST(Discovery, ANetworkAttachedAfterStartIsSearched) {
  AppWindow ui(WindowModel::kSearchPeriod);
  TestNetwork network;
  network.AddLan("late", "10.73.0.1", "10.73.0.2");
  EmulatorProcess device({}, "late");
  Search(ui);
  EXPECT_EQ(device.LogLines(), std::vector<std::string>{"7000 10.73.0.1:" + std::to_string(*ui.app.DiscoveryPort()) + " 255.255.255.255 " + kRequest});
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{"10.73.0.2"});
}

TEST(Discovery, EachSearchStartsTheListAfreshButKeepsTheFieldsText) {
  AppWindow ui(WindowModel::kSearchPeriod);
  {
    EmulatorProcess device({"--announce", "10.1.1.1", "--devices", "2"});
    Search(ui);
  }
  EXPECT_EQ(ui.ListOf(ui.deviceIps), (QStringList{"10.1.1.1", "10.1.1.2"}));
  PickFromList(ui.deviceIps, 1);

  Search(ui);  // nobody answers: the list shows nobody, the field what it showed
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{});
  EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.1.1.2"));

  EmulatorProcess other({"--announce", "10.2.2.2"});
  Search(ui);
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{"10.2.2.2"});
  EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.1.1.2"));

  // Answers after the search are still taken.
  ui.Announce("10.2.2.3");
  ASSERT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == QStringList({"10.2.2.2", "10.2.2.3"}); }));
}

TEST(Discovery, PickingADeviceEmptiesThePortField) {
  EmulatorProcess device({"--announce", "10.1.1.1"});
  AppWindow ui(WindowModel::kSearchPeriod);
  Search(ui);
  TypeInto(ui.netName, QStringLiteral("eth1"));

  EXPECT_EQ(ui.StdoutOf([&] { PickFromList(ui.deviceIps, 0); }), "select device\n");
  EXPECT_EQ(ui.deviceIps->currentText(), QStringLiteral("10.1.1.1"));
  EXPECT_EQ(ui.ListOf(ui.netName), QStringList{QString()});
  EXPECT_EQ(ui.netName->currentText(), QString());
}

struct Hostile {
  const char* name;
  std::string payload;
  const char* kind;  // of the report it makes
};

TEST(Discovery, HostileDatagramsAreReportedAndListNothing) {
  AppWindow ui;
  const std::uint16_t port = *ui.app.DiscoveryPort();
  const auto padded = [](const std::string& start, std::size_t length) {
    return start + std::string(length - start.size() - 1, ' ') + "}";
  };
  const std::string exactlyFull = padded(R"({"ipAddr": "10.5.5.5")", 1024);
  ASSERT_EQ(exactlyFull.size(), 1024u);
  const Hostile cases[] = {
      {"not JSON", "hello", "not a message"},
      {"invalid UTF-8", "{\"ipAddr\": \"10.0.0.\xff\"}", "not a message"},
      {"not an object", R"(["10.0.0.1"])", "not a message"},
      {"ipAddr twice", R"({"ipAddr": "10.0.0.7", "ipAddr": "10.0.0.8"})", "not a message"},
      {"a member twice deeper", R"({"ipAddr": "10.0.0.9", "more": [{"a": 1, "\u0061": 2}]})", "not a message"},
      {"over 1024 bytes", padded(R"({"ipAddr": "10.6.6.6")", 1025), "too long"},
      {"ipAddr null", R"({"ipAddr": null})", "\"ipAddr\" not text"},
      {"ipAddr a number", R"({"ipAddr": 167772161})", "\"ipAddr\" not text"},
      {"ipAddr an array", R"({"ipAddr": ["10.0.0.1"]})", "\"ipAddr\" not text"},
      {"ipAddr an object", R"({"ipAddr": {"a": 1}})", "\"ipAddr\" not text"},
  };
  const std::string errors = ui.StderrOf([&] {
    for (const Hostile& row : cases) SendDatagram("127.0.0.1", "127.0.0.1", port, row.payload);
    QTest::qWait(100);
  });
  // Each kind of failure is written once in full, its repeats as one count.
  std::set<std::string> kinds;
  for (const Hostile& row : cases) {
    if (!kinds.insert(row.kind).second) continue;
    const auto sameKind = std::count_if(std::begin(cases), std::end(cases),
                                        [&](const Hostile& other) { return std::string(other.kind) == row.kind; });
    // Reports are kept apart by the sender they name.
    const std::string countLine =
        "obrindel: discovery answer from 127.0.0.1: " + std::string(row.kind) + ": " + std::to_string(sameKind - 1) + " more\n";
    EXPECT_EQ(errors.find(countLine) != std::string::npos, sameKind > 1) << row.name << ": " << errors;
  }
  // Written in full: one line of each kind, naming the sender's port too.
  const std::regex full("obrindel: discovery answer from 127\\.0\\.0\\.1:[0-9]+: ");
  EXPECT_EQ(std::distance(std::sregex_iterator(errors.begin(), errors.end(), full), std::sregex_iterator()),
            static_cast<long>(kinds.size()))
      << errors;
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{QString()});

  SendDatagram("127.0.0.1", "127.0.0.1", port, exactlyFull);
  EXPECT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps) == QStringList{"10.5.5.5"}; }))
      << "the listener stopped, or refused a message of exactly 1024 bytes";
}

// Texts that a careless list would show exactly like an address, or that a resolver would read
// as another one.
const char* const kLookAlikes[] = {
    "10.66.0.9\u202e",      // right-to-left override after it
    "\u200b10.66.0.9",      // zero-width space before it
    "10.66.0.9 ",           // a trailing space
    "10.66.0.9\n",          // a line break
    "010.66.0.9",           // octal to a resolver: 8.66.0.9
    "0x0a.66.0.9",          // hex to a resolver
    "10.66.9",              // three parts: 10.66.0.9 to a resolver
    "\uff11\uff10.66.0.9",  // full-width digits
    "10.66.0.9\x1b[2J",     // a terminal's clear-screen after it
};

TEST(Discovery, LookAlikeAddressesAreReportedEscapedAndNeverListed) {
  AppWindow ui;
  const std::string errors = ui.StderrOf([&] {
    for (const char* text : kLookAlikes) {
      ui.Announce(text);
    }
    ui.Announce("10.66.0.9");
    ASSERT_TRUE(WaitFor([&] { return ui.deviceIps->count() > 1 || ui.deviceIps->itemText(0) != QString(); }));
  });
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{"10.66.0.9"}) << "only the real address is listed";
  EXPECT_EQ(ReportsOf(errors, "discovery answer from 127.0.0.1: not an address", "is neither an IPv4 address"),
            static_cast<long>(std::size(kLookAlikes)))
      << errors;
  // The one line written in full shows the text, escaped.
  EXPECT_NE(errors.find(R"("10.66.0.9\u{202e}")"), std::string::npos) << errors;
  for (const char* raw : {"\u202e", "\u200b", "\x1b"}) EXPECT_EQ(errors.find(raw), std::string::npos) << errors;
}

TEST(Discovery, ATypedNumberThatIsNotADottedQuadIsNeverResolved) {
  FakeDevice device;  // at 127.0.0.1, where each of these would reach if resolved
  AppWindow ui;
  for (const char* typed : {"0177.0.0.1", "0x7f.0.0.1", "2130706433", "127.1", "127.0.0.1 "}) {
    TypeInto(ui.deviceIps, QString::fromLatin1(typed));
    const std::string errors = ui.StderrOf([&] { Click(ui.queryBtn); });
    EXPECT_NE(errors.find("is neither an IPv4 address in dotted decimal nor a host name"), std::string::npos)
        << typed << ": " << errors;
    EXPECT_TRUE(ui.StatusShows(QStringLiteral("设备地址无效！"), 24, "red", Qt::AlignCenter)) << typed;
    EXPECT_FALSE(device.Receive(std::chrono::milliseconds(50)).has_value()) << typed << " was resolved";
  }
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  Click(ui.queryBtn);
  EXPECT_TRUE(device.Receive().has_value());
}

TEST(Discovery, AnswersThatArriveWhileTheWindowIsBusyAreAppliedInOrder) {
  AppWindow ui;
  Click(ui.dfBt);
  const QStringList sent{"10.4.0.5", "10.4.0.3", "10.4.0.9", "10.4.0.1", "10.4.0.7"};
  for (const QString& address : sent) {
    ui.Announce(address.toStdString());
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
  AppWindow ui(WindowModel::kSearchPeriod);
  QTimer::singleShot(0, ui.window, [&] { Click(ui.dfBt); });
  QTimer::singleShot(300, ui.window, [&] { ui.window->close(); });
  EXPECT_EQ(ui.app.Run(), 0);
  EXPECT_FALSE(ui.window->isVisible());
  QTest::qWait(1200);
  EXPECT_EQ(ui.msgLabel->text(), QStringLiteral("正在查找设备！")) << "the end of search ran against the closed window";
  EXPECT_TRUE(Locked(ui.window));
}

}  // namespace
}  // namespace obrindel::testing
