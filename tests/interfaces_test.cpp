// This host's cards as the system lists them, in the test's own namespace: each address with its
// network's prefix length and broadcast address, however the address was added.
#include "net/LocalInterfaces.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace obrindel::testing {
namespace {

TEST(LocalInterfaces, SayEachNetworksPrefixAndBroadcastAddress) {
  TestNetwork network;
  network.AddLan("hall", "10.9.0.1", "10.9.0.2");  // added without a broadcast address
  const struct {
    const char* added;  // to v-hall, the LAN's card
    const char* address;
    unsigned prefixLength;
    const char* broadcast;  // "" for none
  } cases[] = {
      {"", "10.9.0.1", 24, "10.9.0.255"},
      {"10.9.5.1/26 brd 10.9.5.63", "10.9.5.1", 26, "10.9.5.63"},
      {"10.9.6.1/16 brd +", "10.9.6.1", 16, "10.9.255.255"},
      {"10.9.7.1/31", "10.9.7.1", 31, ""},
      {"10.9.8.1/32", "10.9.8.1", 32, ""},
  };
  for (const auto& row : cases) {
    if (*row.added != '\0') {
      ASSERT_EQ(std::system(("ip addr add " + std::string(row.added) + " dev v-hall").c_str()), 0) << row.added;
    }
  }
  const std::vector<LocalAddress> addresses = ReadLocalAddresses();
  for (const auto& row : cases) {
    const auto local = std::find_if(addresses.begin(), addresses.end(),
                                    [&](const LocalAddress& each) { return each.address.to_string() == row.address; });
    ASSERT_NE(local, addresses.end()) << row.address;
    EXPECT_EQ(local->card, "v-hall") << row.address;
    EXPECT_TRUE(local->up && local->broadcast && !local->loopback) << row.address;
    EXPECT_EQ(local->prefixLength, row.prefixLength) << row.address;
    EXPECT_EQ(local->broadcastAddress ? local->broadcastAddress->to_string() : "", row.broadcast) << row.address;
  }
  const auto loopback = std::find_if(addresses.begin(), addresses.end(), [](const LocalAddress& each) { return each.loopback; });
  ASSERT_NE(loopback, addresses.end());
  EXPECT_EQ(loopback->address.to_string(), "127.0.0.1");
  EXPECT_EQ(loopback->prefixLength, 8u);
  EXPECT_FALSE(loopback->broadcast || loopback->broadcastAddress);
}

}  // namespace
}  // namespace obrindel::testing
