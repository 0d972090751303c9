// Two cells, each with a device at the factory address 10.70.0.2 behind a card of its own on this
// host: the window lists each with its card, and what is asked of an entry, picked or typed,
// reaches that cell's device alone. Real clicks and keys, against two emulators, each in a
// namespace of its own, with the exact bytes each got.
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestNetwork.h"

#include <QTest>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace obrindel::testing {
namespace {

const QString kOnA = QStringLiteral("10.70.0.2%v-cella");
const QString kOnB = QStringLiteral("10.70.0.2%v-cellb");
const QString kQueried = QStringLiteral("查询完成");

class Cards : public ::testing::Test {
 protected:
  void SetUp() override {
    network.AddLan("cella", "10.70.0.1", "10.70.0.2");
    network.AddLan("cellb", "10.70.0.11", "10.70.0.2");
    // Cell A's card has a second address on the cell's network, from which the device is heard too.
    ASSERT_EQ(std::system("ip addr add 10.70.0.3/24 dev v-cella"), 0);
    // Each cell's device lists ports of its own, so that the window shows which one answered.
    const std::string tableA = (scratch / "a.json").string();
    const std::string tableB = (scratch / "b.json").string();
    std::ofstream(tableA) << nlohmann::ordered_json::array({PortEntry("a-eth0", 0, true)}).dump();
    std::ofstream(tableB) << nlohmann::ordered_json::array({PortEntry("b-eth0", 1, false), PortEntry("b-eth1", 2, true)}).dump();
    cellA = std::make_unique<EmulatorProcess>(std::vector<std::string>{"--table", tableA}, "cella");
    cellB = std::make_unique<EmulatorProcess>(std::vector<std::string>{"--table", tableB}, "cellb");
  }

  // What each cell's device got at its address (no search) so far.
  std::vector<std::string> GotA() const { return cellA->ReceivedByDevice()["10.70.0.2"]; }
  std::vector<std::string> GotB() const { return cellB->ReceivedByDevice()["10.70.0.2"]; }

  TestNetwork network;
  const ScratchFolder scratch;
  std::unique_ptr<EmulatorProcess> cellA;
  std::unique_ptr<EmulatorProcess> cellB;
};

TEST_F(Cards, EachCellsDeviceIsListedWithItsCardAndEachEntryReachesItsOwn) {
  AppWindow ui(WindowModel::kSearchPeriod);
  Click(ui.dfBt);
  ASSERT_TRUE(WaitFor([&] { return Unlocked(ui.window); })) << "the window stayed locked";
  const QStringList listed = ui.ListOf(ui.deviceIps);
  ASSERT_EQ(listed.size(), 2) << listed.join(' ').toStdString();
  ASSERT_TRUE(listed.contains(kOnA) && listed.contains(kOnB)) << listed.join(' ').toStdString();

  const std::string query = AppWindow::QueryRequest(0);
  const struct {
    const char* name;
    std::function<void(AppWindow&)> choose;
    QStringList ports;  // what the window then lists
    std::size_t asksOfA, asksOfB;  // queries each device has got by then
  } cases[] = {
      {"cell B's device, typed", [](AppWindow& ui) { TypeInto(ui.deviceIps, kOnB); }, {"b-eth0", "b-eth1"}, 0, 1},
      {"cell A's entry, clicked in the list", [&](AppWindow& ui) { PickFromList(ui.deviceIps, static_cast<int>(listed.indexOf(kOnA))); },
       {"a-eth0"}, 1, 1},
      {"cell B's entry, by the keyboard", [&](AppWindow& ui) { PickFromListByKeyboard(ui.deviceIps, static_cast<int>(listed.indexOf(kOnB))); },
       {"b-eth0", "b-eth1"}, 1, 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    row.choose(ui);
    Click(ui.queryBtn);
    ASSERT_TRUE(ui.StatusBecomes(kQueried));
    EXPECT_EQ(ui.ListOf(ui.netName), row.ports);
    EXPECT_EQ(GotA(), std::vector<std::string>(row.asksOfA, query));
    EXPECT_EQ(GotB(), std::vector<std::string>(row.asksOfB, query));
  }
}

// With a strict reverse-path filter the system may drop cell B's answers before the window sees
// them: the search says so in the window's reports, once for each card however often it is made.
TEST_F(Cards, AStrictReversePathFilterIsReportedOnceForEachCard) {
  ASSERT_EQ(std::system("sysctl -qw net.ipv4.conf.all.rp_filter=1"), 0);
  AppWindow ui;
  const std::string errors = ui.StderrOf([&] {
    for (int search = 0; search < 2; ++search) {
      Click(ui.dfBt);
      ASSERT_TRUE(WaitFor([&] { return Unlocked(ui.window); })) << "the window stayed locked";
    }
    EXPECT_TRUE(ui.ReportAppears("answers through card v-cellb may be dropped by this system")) << ui.errorsSeen;
    QTest::qWait(1500);  // a report held back as one of its kind is counted once its second is over
  });
  ASSERT_EQ(std::system("sysctl -qw net.ipv4.conf.all.rp_filter=0"), 0);
  for (const char* card : {"v-cella", "v-cellb"}) {
    const std::string said = std::string("answers through card ") + card + " may be dropped by this system";
    EXPECT_EQ(ReportsOf(errors, "cards: answers filtered by " + std::string(card), said), 1) << errors;
    EXPECT_NE(errors.find(std::string("sysctl -w net.ipv4.conf.") + card + ".rp_filter=2"), std::string::npos) << errors;
  }
}

// A filter set loose once the window has read its cards is not reported: the user who followed
// the advice is not told to follow it again.
TEST_F(Cards, AFilterSetLooseSinceTheCardsWereReadIsNotReported) {
  ASSERT_EQ(std::system("sysctl -qw net.ipv4.conf.all.rp_filter=1"), 0);
  AppWindow ui;
  const std::string errors = ui.StderrOf([&] {
    TypeInto(ui.deviceIps, QStringLiteral("10.70.0.2%v-cellb"));
    Click(ui.queryBtn);
    EXPECT_TRUE(ui.ReportAppears("answers through card v-cellb may be dropped by this system")) << ui.errorsSeen;
    ASSERT_EQ(std::system("sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.v-cella.rp_filter=2"), 0);
    TypeInto(ui.deviceIps, QStringLiteral("10.70.0.2%v-cella"));
    Click(ui.queryBtn);
    QTest::qWait(1500);  // a report held back as one of its kind is counted once its second is over
  });
  ASSERT_EQ(std::system("sysctl -qw net.ipv4.conf.all.rp_filter=0"), 0);
  EXPECT_EQ(ReportsOf(errors, "cards: answers filtered by v-cella", "answers through card v-cella may be dropped by this system"), 0)
      << errors;
}

// Each is refused, the report naming the text as it was typed, and nothing is sent.
TEST_F(Cards, ADeviceWhoseCardCannotBeUsedIsRefusedAndNothingIsSent) {
  const struct {
    const char* name;
    QString typed;
    std::string reported;
  } cases[] = {
      {"a card this host lacks", QStringLiteral("10.70.0.2%v-cellc"), "10.70.0.2%v-cellc: this host has no card named \"v-cellc\""},
      {"the loopback card", QStringLiteral("10.70.0.2%lo"), "10.70.0.2%lo: \"lo\" is this host's loopback card, which reaches no device"},
      {"spaces around the device", QStringLiteral(" 10.70.0.2%v-cellb "),
       "\" 10.70.0.2%v-cellb \": the text before \"%\" is neither an IPv4 address in dotted decimal nor a host name"},
  };
  AppWindow ui;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ui.StderrOf([&] {
      TypeInto(ui.deviceIps, row.typed);
      Click(ui.queryBtn);
      EXPECT_TRUE(ui.StatusBecomes(QStringLiteral("设备地址无效！")));
      EXPECT_TRUE(ui.ReportAppears(row.reported)) << ui.errorsSeen;
    });
  }
  QTest::qWait(200);
  EXPECT_EQ(GotA(), std::vector<std::string>{});
  EXPECT_EQ(GotB(), std::vector<std::string>{});
}

}  // namespace
}  // namespace obrindel::testing
