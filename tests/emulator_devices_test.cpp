// The emulator over real sockets: many devices at addresses of their own, each with its own
// table, delay and verdict, in a namespace whose 10.80.0.0/16 is all local.
#include "net/Constants.h"
#include "net/MessageReader.h"
#include "net/Requests.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TestNetwork.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>

namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using asio::ip::udp;

udp::endpoint DeviceService(const std::string& device) { return {asio::ip::make_address_v4(device), kDeviceServicePort}; }

// A host's socket that sends requests and takes the answers to them.
class Host {
 public:
  explicit Host(const std::string& address) : socket(io, udp::endpoint(asio::ip::make_address_v4(address), 0)) {}

  std::uint16_t Port() const { return socket.local_endpoint().port(); }
  void Send(const std::string& device, const std::string& request) {
    socket.send_to(asio::buffer(request), DeviceService(device));
  }

  struct Answer {
    nlohmann::json message;
    udp::endpoint sender;
  };
  // The next answer, or nothing when none comes within `timeout`.
  std::optional<Answer> Receive(std::chrono::milliseconds timeout = 2000ms) {
    pollfd waiting{socket.native_handle(), POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    std::array<char, 65536> buffer{};
    Answer answer;
    const std::size_t length = socket.receive_from(asio::buffer(buffer), answer.sender);
    answer.message = ReadMessage({buffer.data(), length});
    return answer;
  }

 private:
  asio::io_context io;
  udp::socket socket;
};

TEST(EmulatorDevices, EachAddressAnswersFromItselfWithItsOwnTableDelayAndVerdict) {
  TestNetwork network;
  network.AddLocalRange("10.80.0.0/16");
  EmulatorProcess emulator({"--delay", "50", "--slow", "10.80.0.2=300", "--ignore-first", "1", "--refuse", "10.80.0.3",
                            "--refuse-msg", "port locked"});
  Host host("10.80.0.99");
  Host firstTries("10.80.0.99");

  const struct {
    const char* device;
    int mode;  // set on eth1
    std::chrono::milliseconds delay;
    int code;
    std::string msg;
    int shown;  // eth1's mode in the query that follows
  } cases[] = {
      {"10.80.0.1", 2, 50ms, 200, "ok", 2},
      {"10.80.0.2", 0, 300ms, 200, "ok", 0},
      {"10.80.0.3", 2, 50ms, 403, "port locked", 1},
  };
  std::vector<std::string> sent;  // as each device should log them
  const auto send = [&](Host& from, const char* device, const std::string& request) {
    from.Send(device, request);
    sent.push_back("7101 10.80.0.99:" + std::to_string(from.Port()) + ' ' + device + ' ' + request);
  };
  for (const auto& row : cases) {
    send(firstTries, row.device, QueryRequest(firstTries.Port()));
    const auto asked = Clock::now();
    send(host, row.device, ConfigRequest("eth1", row.mode, true, host.Port()));
    const auto configured = host.Receive();
    ASSERT_TRUE(configured) << row.device;
    EXPECT_GE(Clock::now() - asked, row.delay) << row.device;
    EXPECT_EQ(configured->sender, DeviceService(row.device));
    EXPECT_EQ(configured->message["code"], row.code) << row.device;
    EXPECT_EQ(configured->message["msg"], row.msg) << row.device;

    send(host, row.device, QueryRequest(host.Port()));
    const auto queried = host.Receive();
    ASSERT_TRUE(queried) << row.device;
    EXPECT_EQ(queried->sender, DeviceService(row.device));
    EXPECT_EQ(queried->message["netIfConfig"][1]["mode"], row.shown) << row.device;
    // Had the first try been answered, its answer would have left before the later ones.
    EXPECT_FALSE(firstTries.Receive(0ms)) << row.device << " answered its first request";
  }

  // The slow device holds up no other: asked first, it answers last.
  send(host, "10.80.0.2", QueryRequest(host.Port()));
  send(host, "10.80.0.1", QueryRequest(host.Port()));
  const auto first = host.Receive();
  const auto second = host.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->sender, DeviceService("10.80.0.1"));
  EXPECT_EQ(first->message["netIfConfig"][1]["mode"], 2) << "10.80.0.1 kept its own table";
  EXPECT_EQ(second->sender, DeviceService("10.80.0.2"));
  EXPECT_EQ(second->message["netIfConfig"][1]["mode"], 0);

  EXPECT_EQ(emulator.LogLines(), sent);
}

}  // namespace
}  // namespace obrindel::testing
