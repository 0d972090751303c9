#pragma once

#include "emulator/DeviceTable.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace obrindel::emulator {

struct EmulatorOptions {
  std::optional<asio::ip::address_v4> announce;  // default: the address a request came in on
  std::uint32_t devices = 1;                     // answers per discovery request, addresses counting up
  double answersPerSecond = 0;                   // 0: as fast as it can
  bool freshAddresses = false;                   // later requests go on counting where the last stopped
  std::optional<nlohmann::ordered_json> table;
  std::optional<nlohmann::json> postCode;  // answer every configuration with this code ...
  nlohmann::json postMsg = "ok";            // ... and this msg, instead of applying it
  std::optional<std::string> logFile;
  bool logAnswers = false;  // log, after each search's answers, how many and when the last left
};

// Plays one or many devices: answers discovery on UDP 7000 and queries and configurations on
// UDP 7101, each answer sent from the local address that the request came in on.
class Emulator {
 public:
  explicit Emulator(EmulatorOptions options);
  // Serves until the process is ended (Ctrl-C or SIGTERM).
  void Run();

 private:
  void AwaitDiscovery();
  void AwaitService();
  void AnswerDiscovery();
  void AnswerService();
  void Log(std::uint16_t port, const asio::ip::udp::endpoint& sender, std::string_view payload);

  EmulatorOptions options;
  DeviceTable table;
  asio::io_context io;
  asio::ip::udp::socket discoverySocket;
  asio::ip::udp::socket serviceSocket;
  std::array<char, 65536> buffer{};
  std::uint32_t answered = 0;
  std::ofstream log;
};

}  // namespace obrindel::emulator
