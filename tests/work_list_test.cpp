// The engine's list of work lines: what it keeps of each line, which lines it drops as asking for
// the same again, and how it links each device's lines, names and addresses alike.
#include "engine/WorkList.h"
#include "net/DeviceAddress.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace obrindel {
namespace {

// One line to add: device, port, mode, checksum.
struct Line {
  std::string device;
  std::optional<std::string> port = {};
  std::optional<int> mode = {};
  std::optional<bool> checksum = {};
  std::string unrecorded = {};
};

WorkList ListOf(const std::vector<Line>& lines, const std::map<std::string, LookedUp>& names = {}) {
  WorkList list;
  const std::uint16_t file = list.AddSource("plant.csv");
  std::uint32_t number = 0;
  for (const Line& line : lines) {
    const std::optional<std::string_view> port = line.port ? std::optional<std::string_view>(*line.port) : std::nullopt;
    list.Add(ReadDeviceText(line.device), file, ++number, {port, line.mode, line.checksum}, line.unrecorded);
  }
  list.Resolved(names);
  return list;
}

// "plant.csv:1 10.80.0.1 eth0 first -> 3", each kept line; "dropped" for the others.
std::vector<std::string> Described(const WorkList& list) {
  std::vector<std::string> described;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    if (!list.Kept(i)) {
      described.push_back(list.OriginOf(i) + " dropped");
      continue;
    }
    std::string line = list.OriginOf(i) + " " + list.DeviceOf(i) + " " + list.PortOf(i).value_or("-");
    if (list.FirstOfDevice(i)) line += " first";
    if (list.NextOfDevice(i) < list.Size()) line += " -> " + list.OriginOf(list.NextOfDevice(i));
    described.push_back(line);
  }
  return described;
}

TEST(WorkList, DropsWhatIsAskedAgainAndLinksEachDevicesLinesInOrder) {
  const std::map<std::string, LookedUp> names = {{"plc-7", {0x0a500001, {}}}, {"plc-9", {std::nullopt, "no such name"}}};
  const struct {
    const char* name;
    WorkList::Sameness sameness;
    std::vector<Line> lines;
    std::vector<std::string> described;
    std::size_t devices;
  } cases[] = {
      {"a name that resolved is its address's device, its text kept; one that did not is a device of its own",
       WorkList::Sameness::kSetPort,
       {{"10.80.0.1", "eth0", 1}, {"10.80.0.2", "eth0", 1}, {"plc-7", "eth1", 1}, {"plc-9", "eth0", 1}, {"10.80.0.1", "eth2", 1},
        {"plc-9", "eth1", 1}},
       {"plant.csv:1 10.80.0.1 eth0 first -> plant.csv:3", "plant.csv:2 10.80.0.2 eth0 first", "plant.csv:3 plc-7 eth1 -> plant.csv:5",
        "plant.csv:4 plc-9 eth0 first -> plant.csv:6", "plant.csv:5 10.80.0.1 eth2", "plant.csv:6 plc-9 eth1"},
       3},
      {"a port set alike twice is set once, by the name or the address",
       WorkList::Sameness::kSetPort,
       {{"10.80.0.1", "eth0", 1, true}, {"plc-7", "eth0", 1, true}, {"10.80.0.1", "eth1", 2}},
       {"plant.csv:1 10.80.0.1 eth0 first -> plant.csv:3", "plant.csv:2 dropped", "plant.csv:3 10.80.0.1 eth1"},
       1},
      {"a device asked once, whatever its lines set",
       WorkList::Sameness::kDevice,
       {{"10.80.0.1", "eth0", 1}, {"10.80.0.2"}, {"plc-7", "eth1", 2}},
       {"plant.csv:1 10.80.0.1 eth0 first", "plant.csv:2 10.80.0.2 - first", "plant.csv:3 dropped"},
       2},
      {"lines without a port each stay, to be refused",
       WorkList::Sameness::kSetPort,
       {{"10.80.0.1"}, {"10.80.0.1"}},
       {"plant.csv:1 10.80.0.1 - first -> plant.csv:2", "plant.csv:2 10.80.0.1 -"},
       1},
      {"a record's lines without a port are one for their device, beside its ports",
       WorkList::Sameness::kExpectPort,
       {{"10.80.0.1", {}, {}, {}, "no-answer"}, {"10.80.0.1", "eth0", 0}, {"plc-7", {}, {}, {}, "no-answer"}},
       {"plant.csv:1 10.80.0.1 - first -> plant.csv:2", "plant.csv:2 10.80.0.1 eth0", "plant.csv:3 dropped"},
       1},
  };
  for (const auto& row : cases) {
    WorkList list = ListOf(row.lines, names);
    EXPECT_FALSE(list.Distinct(row.sameness)) << row.name;
    EXPECT_EQ(Described(list), row.described) << row.name;
    EXPECT_EQ(list.DeviceCount(), row.devices) << row.name;
  }
}

TEST(WorkList, NamesTheFirstTwoLinesThatAskForOnePortDifferently) {
  const struct {
    const char* name;
    WorkList::Sameness sameness;
    std::vector<Line> lines;
    std::optional<std::pair<std::size_t, std::size_t>> conflict;
    std::optional<bool> checksumKept = {};  // of the first line, after
  } cases[] = {
      {"another mode", WorkList::Sameness::kSetPort, {{"10.80.0.1", "eth0", 1}, {"10.80.0.2", "eth0", 1}, {"10.80.0.1", "eth0", 2}}, {{0, 2}}},
      {"a checksum setting beside none", WorkList::Sameness::kSetPort, {{"10.80.0.1", "eth0", 1}, {"10.80.0.1", "eth0", 1, true}}, {{0, 1}}},
      {"the first in the order of the later line, whichever device comes first",
       WorkList::Sameness::kSetPort,
       {{"10.80.0.9", "eth0", 1}, {"10.80.0.1", "eth0", 1}, {"10.80.0.1", "eth0", 2}, {"10.80.0.9", "eth0", 2}},
       {{1, 2}}},
      {"a comparison that expects no checksum setting takes the other's",
       WorkList::Sameness::kExpectPort,
       {{"10.80.0.1", "eth0", 1}, {"10.80.0.1", "eth0", 1, false}},
       std::nullopt,
       false},
      {"but not another mode", WorkList::Sameness::kExpectPort, {{"10.80.0.1", "eth0", 1}, {"10.80.0.1", "eth0", 0, false}}, {{0, 1}}},
      {"nor another checksum setting",
       WorkList::Sameness::kExpectPort,
       {{"10.80.0.1", "eth0", 1, true}, {"10.80.0.1", "eth0", 1}, {"10.80.0.1", "eth0", 1, false}},
       {{0, 2}}},
  };
  for (const auto& row : cases) {
    WorkList list = ListOf(row.lines);
    const std::optional<WorkList::Conflict> conflict = list.Distinct(row.sameness);
    ASSERT_EQ(conflict.has_value(), row.conflict.has_value()) << row.name;
    if (conflict) {
      EXPECT_EQ(conflict->first, row.conflict->first) << row.name;
      EXPECT_EQ(conflict->later, row.conflict->second) << row.name;
    } else {
      EXPECT_EQ(list.ChecksumOf(0), row.checksumKept) << row.name;
      EXPECT_EQ(list.KeptCount(), 1u) << row.name;
    }
  }
}

TEST(WorkList, GivesBackEachLineAsItWasListed) {
  WorkList list = ListOf({{"10.80.0.1", "网口一", -7, false}, {"plc-7", "eth1"}, {"10.80.0.1", {}, {}, {}, "no-answer"}});
  const std::uint16_t search = list.AddSource("the search");
  list.Add(ReadDeviceText("10.80.0.3"), search, 0, {std::string_view("eth0"), 2, true});
  ASSERT_FALSE(list.Distinct(WorkList::Sameness::kExpectPort));

  const Result first = list.ResultOf(0, true);
  EXPECT_EQ(first.device, "10.80.0.1");
  EXPECT_EQ(first.read.kind, DeviceText::Kind::kAddress);
  EXPECT_EQ(first.read.address, 0x0a500001u);
  EXPECT_EQ(first.origin, "plant.csv:1");
  ASSERT_TRUE(first.change);
  EXPECT_EQ(first.change->port, "网口一");
  EXPECT_EQ(first.change->mode, -7);
  EXPECT_EQ(first.change->checksum, false);

  const Result named = list.ResultOf(1, false);
  EXPECT_EQ(named.device, "plc-7");
  EXPECT_EQ(named.read.kind, DeviceText::Kind::kName);
  EXPECT_FALSE(named.change);

  // A device from elsewhere than a file's line has no origin of its own in its result.
  EXPECT_EQ(list.ResultOf(3, true).origin, "");
  EXPECT_EQ(list.OriginOf(3), "the search");

  const std::vector<Expected> expected = list.ExpectedOf(0);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(expected[0].port, "网口一");
  EXPECT_EQ(expected[0].mode, -7);
  EXPECT_EQ(expected[1].unrecorded, "no-answer");
  EXPECT_EQ(expected[1].recordedAt, "plant.csv:3");
}

}  // namespace
}  // namespace obrindel
