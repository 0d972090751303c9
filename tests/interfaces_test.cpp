// This host's cards as the system lists them, in the test's own namespace: each address with its
// network's prefix length and broadcast address, however the address was added.
#include "net/DeviceAddress.h"
#include "net/DeviceAnnouncement.h"
#include "net/LocalInterfaces.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <net/if.h>

namespace obrindel::testing {
namespace {

// Puts five addresses on one card, each with its own way of stating network and broadcast, then
// takes a single listing and looks each address up in it by its text. The loopback card is checked
// in that same listing.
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
    // The first row's address is already on the card from AddLan, so it has nothing to add.
    if (*row.added != '\0') {
      ASSERT_EQ(std::system(("ip addr add " + std::string(row.added) + " dev v-hall").c_str()), 0) << row.added;
    }
  }
  // Read only once every row is added, as the result is a list of its own that later additions
  // would not reach.
  const std::vector<LocalAddress> addresses = ReadLocalAddresses();
  for (const auto& row : cases) {
    const auto local = std::find_if(addresses.begin(), addresses.end(),
                                    [&](const LocalAddress& each) { return each.address.to_string() == row.address; });
    // Stops here when nothing is found, because the checks below dereference the iterator.
    ASSERT_NE(local, addresses.end()) << row.address;
    EXPECT_EQ(local->card, "v-hall") << row.address;
    // These flags hold for the /31 and /32 rows too, although those have no broadcast address.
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

// "ADDRESS%CARD" names a card of this host, looked up as the text is read; a device's own
// announcement never names one.
TEST(LocalInterfaces, ADeviceTextNamesACardAfterAPercentSign) {
  TestNetwork network;
  network.AddLan("hall", "10.9.0.1", "10.9.0.2");
  // The system numbers the card when it is made, so the rows take its index at run time.
  const unsigned hall = if_nametoindex("v-hall");
  // 0 means no such card, and is also what the rows without a card expect.
  ASSERT_NE(hall, 0u);
  EXPECT_EQ(CardIndex("v-hall"), hall);
  EXPECT_EQ(CardIndex("v-none"), std::nullopt);
  const struct {
    // The escapes \x01 and \xff end before "hall", since h is not a hex digit.
    const char* text;
    DeviceText::Kind kind;
    const char* card;
    unsigned index;
    const char* problem;  // a part of it
  } cases[] = {
      {"10.9.0.2%v-hall", DeviceText::Kind::kAddress, "v-hall", hall, ""},
      {"10.9.0.2", DeviceText::Kind::kAddress, "", 0, ""},
      {"10.9.0.2%v-none", DeviceText::Kind::kRefused, "", 0, "10.9.0.2%v-none: this host has no card named \"v-none\""},
      {"10.9.0.2%", DeviceText::Kind::kRefused, "", 0, "no card named after \"%\""},
      {"%v-hall", DeviceText::Kind::kRefused, "", 0, "no device address before \"%\""},
      {"10.9.0.2%v-hall%lo", DeviceText::Kind::kRefused, "", 0, "one card"},
      {"10.9.0.2%v-\x01hall", DeviceText::Kind::kRefused, "", 0, "control character"},
      {"10.9.0.2%v-\xffhall", DeviceText::Kind::kRefused, "", 0, "not UTF-8"},
      {"plc-3%v-hall", DeviceText::Kind::kRefused, "", 0, "not a host name"},
      {"224.0.0.1%v-hall", DeviceText::Kind::kRefused, "", 0, "a multicast address"},
      {"010.9.0.2%v-hall", DeviceText::Kind::kRefused, "", 0, "neither an IPv4 address"},
  };
  for (const auto& row : cases) {
    const DeviceText read = ReadDeviceText(row.text);
    EXPECT_EQ(read.kind, row.kind) << row.text << ": " << read.problem;
    EXPECT_EQ(read.card, row.card) << row.text;
    EXPECT_EQ(read.cardIndex, row.index) << row.text;
    // The text is kept as given, for refused rows too.
    EXPECT_EQ(read.text, row.text);
    // An empty part is found in any text, so rows with "" ask nothing of the problem.
    EXPECT_NE(read.problem.find(row.problem), std::string::npos) << row.text << ": " << read.problem;
    if (row.kind == DeviceText::Kind::kAddress) {
      EXPECT_EQ(read.address, asio::ip::make_address_v4("10.9.0.2").to_uint()) << row.text;
    }
    EXPECT_EQ(ReadAnnouncement(std::string(R"({"ipAddr": ")") + row.text + "\"}").outcome == Announcement::Outcome::kAddress,
              std::string(row.text) == "10.9.0.2")
        << row.text;
  }
}

}  // namespace
}  // namespace obrindel::testing
