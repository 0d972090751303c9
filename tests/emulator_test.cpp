// The emulated device's port table: what a configuration changes and what it refuses.
#include "emulator/DeviceTable.h"
#include "net/MessageWriter.h"

#include <gtest/gtest.h>

namespace obrindel::emulator {
namespace {

using nlohmann::json;

json Setting(const json& name, const json& mode, const json& checksum = true) {
  return {{"hardwareChecksum", checksum}, {"ipMode", 0}, {"name", name}, {"mode", mode}};
}

json Post(const json& setting) { return {{"netIfConfig", json::array({setting})}, {"method", "POST"}, {"port", 1}}; }

TEST(DeviceTable, AppliesAKnownPortAndModeAndReportsTheChangeOnQuery) {
  DeviceTable table;
  EXPECT_EQ(WriteMessage(table.Configure(Post(Setting("eth1", 2)))),
            R"({"method": "POST", "code": 200, "msg": "ok"})");
  const auto ports = table.QueryAnswer()["netIfConfig"];
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[1]["name"], "eth1");
  EXPECT_EQ(ports[1]["mode"], 2);
  EXPECT_EQ(ports[1]["hardwareChecksum"], true);
  EXPECT_EQ(WriteMessage(ports[0]),
            R"({"name": "eth0", "mode": 0, "ipMode": 0, "ip": "192.0.2.10", "nwMask": "255.255.255.0", )"
            R"("gateway": "192.0.2.1", "hardwareChecksum": true})");
}

TEST(DeviceTable, RefusesWhatItCannotApplyAndChangesNothing) {
  const struct {
    const char* name;
    json request;
    const char* msg;
  } cases[] = {
      {"unknown port", Post(Setting("eth7", 1)), "unknown port \"eth7\""},
      {"mode -1", Post(Setting("eth0", -1)), "bad mode"},
      {"mode 3", Post(Setting("eth0", 3)), "bad mode"},
      {"mode as text", Post(Setting("eth0", "1")), "bad mode"},
      {"checksum as text", Post(Setting("eth0", 1, "on")), "bad hardwareChecksum"},
      {"no settings", json{{"method", "POST"}}, "no port settings"},
  };
  for (const auto& row : cases) {
    DeviceTable table;
    const auto before = table.QueryAnswer();
    const auto answer = table.Configure(row.request);
    EXPECT_EQ(answer["code"], 400) << row.name;
    EXPECT_EQ(answer["msg"], row.msg) << row.name;
    EXPECT_EQ(table.QueryAnswer(), before) << row.name;
  }
}

TEST(DeviceTable, TakesATableFromJson) {
  const auto ports = nlohmann::ordered_json::parse(R"([{"name": "p1", "mode": 1, "vendor": "x"}])");
  EXPECT_EQ(DeviceTable(ports).QueryAnswer()["netIfConfig"], ports);
  EXPECT_THROW(DeviceTable(nlohmann::ordered_json::parse(R"({"name": "p1"})")), std::runtime_error);
  EXPECT_THROW(DeviceTable(nlohmann::ordered_json::parse(R"([{"mode": 1}])")), std::runtime_error);
}

}  // namespace
}  // namespace obrindel::emulator
