// The reply sockets' record of which socket served which device lately: what it finds, what it
// forgets, and that it agrees with a plain list of every use over many devices coming and going.
#include "engine/RecentUses.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace obrindel {
namespace {

using Clock = RecentUses::Clock;
using std::chrono::seconds;

const Clock::time_point kStart{seconds(1000)};

struct Added {
  std::uint32_t device;
  std::uint32_t socket;
  std::uint32_t generation;
  RequestKind kind;
  int at;  // seconds after kStart
};

TEST(RecentUses, FindsEachDevicesNewestUseBySocketUntilForgotten) {
  const struct {
    const char* name;
    std::vector<Added> added;
    std::optional<int> forgetBefore;  // seconds after kStart
    Added sought;                     // its kind and time unused
    std::optional<std::pair<RequestKind, int>> found;
  } cases[] = {
      {"a use by the socket", {{7, 3, 0, RequestKind::kQuery, 1}}, {}, {7, 3, 0, {}, 0}, {{RequestKind::kQuery, 1}}},
      {"none by another socket", {{7, 3, 0, RequestKind::kQuery, 1}}, {}, {7, 4, 0, {}, 0}, {}},
      {"none of another device", {{7, 3, 0, RequestKind::kQuery, 1}}, {}, {8, 3, 0, {}, 0}, {}},
      {"none of the socket's earlier system socket", {{7, 3, 0, RequestKind::kQuery, 1}}, {}, {7, 3, 1, {}, 0}, {}},
      {"the generation counted in 28 bits", {{7, 3, 0x10000005, RequestKind::kQuery, 1}}, {}, {7, 3, 5, {}, 0}, {{RequestKind::kQuery, 1}}},
      {"the newest of a socket's uses of the device",
       {{7, 3, 0, RequestKind::kQuery, 1}, {7, 4, 0, RequestKind::kQuery, 2}, {7, 3, 0, RequestKind::kConfiguration, 3}},
       {},
       {7, 3, 0, {}, 0},
       {{RequestKind::kConfiguration, 3}}},
      {"an older use behind the device's others",
       {{7, 3, 0, RequestKind::kConfiguration, 1}, {8, 3, 0, RequestKind::kQuery, 2}, {7, 4, 0, RequestKind::kQuery, 3}, {7, 5, 0, RequestKind::kQuery, 4}},
       {},
       {7, 3, 0, {}, 0},
       {{RequestKind::kConfiguration, 1}}},
      {"forgotten when it ended before the cut", {{7, 3, 0, RequestKind::kQuery, 1}, {8, 3, 0, RequestKind::kQuery, 5}}, 2, {7, 3, 0, {}, 0}, {}},
      {"kept when it ended at the cut", {{7, 3, 0, RequestKind::kQuery, 2}}, 2, {7, 3, 0, {}, 0}, {{RequestKind::kQuery, 2}}},
      {"a device's older use forgotten, its newer kept",
       {{7, 3, 0, RequestKind::kQuery, 1}, {7, 4, 0, RequestKind::kConfiguration, 5}},
       2,
       {7, 4, 0, {}, 0},
       {{RequestKind::kConfiguration, 5}}},
      {"forgotten once 24 days older than the newest",
       {{7, 3, 0, RequestKind::kQuery, 1}, {8, 3, 0, RequestKind::kQuery, 30 * 86400}},
       {},
       {7, 3, 0, {}, 0},
       {}},
      {"kept to the millisecond across weeks",
       {{7, 3, 0, RequestKind::kQuery, 1}, {7, 4, 0, RequestKind::kConfiguration, 23 * 86400}, {8, 3, 0, RequestKind::kQuery, 30 * 86400}},
       {},
       {7, 4, 0, {}, 0},
       {{RequestKind::kConfiguration, 23 * 86400}}},
      {"device 0 like any other", {{0, 0, 0, RequestKind::kQuery, 1}}, {}, {0, 0, 0, {}, 0}, {{RequestKind::kQuery, 1}}},
  };
  for (const auto& row : cases) {
    RecentUses uses;
    for (const Added& use : row.added) uses.Add(use.device, use.socket, use.generation, use.kind, kStart + seconds(use.at));
    if (row.forgetBefore) uses.ForgetBefore(kStart + seconds(*row.forgetBefore));
    const auto found = uses.Find(row.sought.device, row.sought.socket, row.sought.generation);
    ASSERT_EQ(found.has_value(), row.found.has_value()) << row.name;
    if (!found) continue;
    EXPECT_EQ(found->kind, row.found->first) << row.name;
    EXPECT_EQ(found->endedAt, kStart + seconds(row.found->second)) << row.name;
  }
}

// Runs of neighbouring addresses and scattered ones, each used by a few sockets, forgotten a
// window behind: what is found is what a plain list of every use kept says, also once the table
// has grown, and after devices whose slots others' searches ran past were forgotten.
TEST(RecentUses, AgreesWithAPlainListOverManyDevicesComingAndGoing) {
  RecentUses uses;
  std::vector<Added> kept;  // every use not forgotten, oldest first
  std::mt19937 random(27);
  constexpr int kWindow = 300;  // uses kept behind the newest, in ticks of a second
  for (int tick = 0; tick < 6000; ++tick) {
    const std::uint32_t base = random() % 4 == 0 ? random() : 0x0a500000u + static_cast<std::uint32_t>(tick % 700);
    for (std::uint32_t device = base; device < base + 3; ++device) {
      const Added use{device, static_cast<std::uint32_t>(random() % 6), static_cast<std::uint32_t>(random() % 2),
                      random() % 2 ? RequestKind::kQuery : RequestKind::kConfiguration, tick};
      uses.Add(use.device, use.socket, use.generation, use.kind, kStart + seconds(use.at));
      kept.push_back(use);
    }
    if (tick % 50 != 0) continue;
    const int cut = tick - kWindow;
    uses.ForgetBefore(kStart + seconds(cut));
    std::erase_if(kept, [&](const Added& use) { return use.at < cut; });
    ASSERT_EQ(uses.Size(), kept.size()) << "at tick " << tick;
    for (int probe = 0; probe < 200; ++probe) {
      const Added& some = kept[random() % kept.size()];
      const std::uint32_t socket = random() % 6;
      const std::uint32_t generation = random() % 2;
      std::optional<Added> newest;
      for (const Added& use : kept) {
        if (use.device == some.device && use.socket == socket && use.generation == generation) newest = use;
      }
      const auto found = uses.Find(some.device, socket, generation);
      ASSERT_EQ(found.has_value(), newest.has_value()) << "device " << some.device << " socket " << socket << " at tick " << tick;
      if (!found) continue;
      EXPECT_EQ(found->endedAt, kStart + seconds(newest->at)) << "device " << some.device << " at tick " << tick;
      EXPECT_EQ(found->kind, newest->kind) << "device " << some.device << " at tick " << tick;
    }
  }
  uses.ForgetBefore(kStart + seconds(1000000));
  EXPECT_EQ(uses.Size(), 0u);
  EXPECT_FALSE(uses.Find(0x0a500001u, 0, 0)) << "found after everything was forgotten";
}

}  // namespace
}  // namespace obrindel
