#include "emulator/Emulator.h"

#include <asio/ip/address_v4.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = R"(Usage: obrindel-emulator [options]
Plays a network device for Obrindel: answers discovery requests on UDP port 7000 and queries
and configurations on UDP port 7101. Prints "ready" once it listens; stops on Ctrl-C or SIGTERM.

  --announce ADDRESS   announce this IPv4 address (default: the address the request came in on)
  --devices N          answer each discovery request as N devices, addresses counting up
  --rate R             send at most R discovery answers per second
  --fresh-addresses    each answer announces a new address, counting on across requests
  --table FILE         take the port table from FILE, a JSON array of port entries
  --post-code CODE     answer every configuration with this JSON value as "code" ...
  --post-msg TEXT      ... and this text as "msg", instead of applying it
  --log FILE           append every received datagram to FILE, one line each
  --log-answers        also log, after each search's answers, how many and when the last left
  --help               show this text
)";

nlohmann::ordered_json ReadJsonFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  return nlohmann::ordered_json::parse(file);
}

obrindel::emulator::EmulatorOptions ParseOptions(const std::vector<std::string>& args) {
  obrindel::emulator::EmulatorOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
      return args[++i];
    };
    if (name == "--announce") {
      options.announce = asio::ip::make_address_v4(value());
    } else if (name == "--devices") {
      options.devices = static_cast<std::uint32_t>(std::stoul(value()));
    } else if (name == "--rate") {
      options.answersPerSecond = std::stod(value());
    } else if (name == "--fresh-addresses") {
      options.freshAddresses = true;
    } else if (name == "--table") {
      options.table = ReadJsonFile(value());
    } else if (name == "--post-code") {
      options.postCode = nlohmann::json::parse(value());
    } else if (name == "--post-msg") {
      options.postMsg = value();
    } else if (name == "--log-answers") {
      options.logAnswers = true;
    } else if (name == "--log") {
      options.logFile = value();
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return EXIT_SUCCESS;
  }
  try {
    obrindel::emulator::Emulator emulator(ParseOptions(args));
    emulator.Run();
    return EXIT_SUCCESS;
  } catch (const std::exception& e) {
    std::cerr << "obrindel-emulator: " << e.what() << "\n";
    std::cerr << kUsage;
    return EXIT_FAILURE;
  }
}
