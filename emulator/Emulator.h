#pragma once

#include "emulator/DeviceFleet.h"
#include "net/AnyAddressSocket.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace obrindel::emulator {

// Answers waiting for their time to leave, at most.
inline constexpr std::size_t kMaxWaitingAnswers = 100000;

struct EmulatorOptions {
  std::optional<asio::ip::address_v4> announce;  // default: the address a request came in on
  std::optional<std::string> announceName;       // a host name announced instead of an address
  std::uint32_t devices = 1;                     // answers per discovery request, addresses counting up
  double answersPerSecond = 0;                   // 0: as fast as it can
  bool freshAddresses = false;                   // later requests go on counting where the last stopped
  std::optional<nlohmann::ordered_json> table;
  ServiceRules service;
  std::optional<std::string> logFile;
  bool logAnswers = false;  // log, after each search's answers, how many and when the last left
};

// Plays many devices: answers discovery on UDP 7000, as one device or as many with counted-up
// addresses, and queries and configurations on UDP 7101 as the device whose address each request
// was sent to (a DeviceFleet), from that address. Answers that must wait leave from a timer queue
// on the one loop, so that a slow device holds up no other.
class Emulator {
 public:
  explicit Emulator(EmulatorOptions options);
  // Serves until the process is ended (Ctrl-C or SIGTERM).
  void Run();

 private:
  struct WaitingAnswer {
    std::chrono::steady_clock::time_point due;
    std::uint64_t order;  // of arrival, so that answers due at once leave first come first sent
    asio::ip::address_v4 source;
    asio::ip::udp::endpoint destination;
    std::string payload;
  };

  // Serves a socket that woke: takes one datagram and answers it.
  std::optional<std::chrono::milliseconds> ServeDiscovery(const AnyAddressSocket::Wake& wake);
  std::optional<std::chrono::milliseconds> ServeService(const AnyAddressSocket::Wake& wake);
  // Each returns why the datagram it took was no request, or nothing when it was one.
  std::optional<std::string> AnswerDiscovery(const AnyAddressSocket::Wake& wake);
  std::optional<std::string> AnswerService(const AnyAddressSocket::Wake& wake);
  void Wait(WaitingAnswer answer);
  void SetTimer(std::chrono::steady_clock::time_point due);
  void SendDueAnswers();
  void Log(std::uint16_t port, const asio::ip::udp::endpoint& sender, const asio::ip::address_v4& destination,
           std::string_view payload);
  void ReportOnce(bool& reported, const std::string& what);

  EmulatorOptions options;
  DeviceFleet fleet;
  asio::io_context io;
  AnyAddressSocket discoverySocket;
  AnyAddressSocket serviceSocket;
  asio::steady_timer answerTimer;
  std::optional<std::chrono::steady_clock::time_point> timerSetFor;  // while a wait is pending
  std::vector<WaitingAnswer> waiting;  // a heap, the earliest due on top
  std::uint64_t arrivals = 0;
  std::array<char, 65536> buffer{};
  std::uint32_t answered = 0;
  bool reportedTooManyDevices = false;
  bool reportedTooManyWaiting = false;
  std::ofstream log;
};

}  // namespace obrindel::emulator
