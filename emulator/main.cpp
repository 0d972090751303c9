/*
 * Turns a command line into the settings of an emulator that answers as network devices, then runs
 * it until it returns. main() answers help and version itself when they come first; otherwise
 * ParseOptions() fills one options object from left to right, and the emulator is built from it
 * only once every argument has been accepted. The small readers above ParseOptions() report bad
 * input by throwing, as the parser does. A single handler in main() turns such an exception, or
 * one from the running emulator, into a message, the usage text and a failing exit code.
 */
#include "emulator/Emulator.h"
#include "net/SystemText.h"

#include <asio/ip/address_v4.hpp>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage = R"(Usage: obrindel-emulator [options]
Plays network devices for Obrindel: answers discovery requests on UDP port 7000, and queries
and configurations on UDP port 7101 as the device at the address each was sent to, every address
a device with a port table of its own. Prints "ready" once it listens; stops on Ctrl-C or SIGTERM.

  --announce ADDRESS   announce this IPv4 address or host name (default: the address the
                       request came in on)
  --devices N          answer each discovery request as N devices, addresses counting up
  --rate R             send at most R discovery answers per second
  --fresh-addresses    each answer announces a new address, counting on across requests
  --table FILE         take the port table from FILE, a JSON array of port entries
  --post-code CODE     answer every configuration with this JSON value as "code" ...
  --post-msg TEXT      ... and this text as "msg", instead of applying it
  --delay MS           answer queries and configurations MS milliseconds after they came
  --slow ADDRESS=MS    the device at ADDRESS answers after MS milliseconds instead (repeatable)
  --unanswered SHARE   leave this share (0 to 1) of queries and configurations unanswered
  --seed N             draw the requests left unanswered from seed N (default 1)
  --ignore-first N     every device leaves its first N queries and configurations unanswered
  --silent ADDRESS     the device at ADDRESS answers no query or configuration (repeatable)
  --refuse ADDRESS     the device at ADDRESS refuses every configuration (repeatable) ...
  --refuse-msg TEXT    ... with this text as "msg" (default "configuration refused")
  --log FILE           append every received datagram to FILE, one line each
  --log-answers        also log, after each search's answers, how many and when the last left
  --help               show this text
  -V, --version        show the version
)";

// The ordered JSON type keeps each object's members as the file lists them. Malformed JSON throws
// from parse(), so a bad table ends the program while options are still being read.
nlohmann::ordered_json ReadJsonFile(const std::string& path) {
  std::ifstream file(obrindel::PathOf(path));
  if (!file) throw std::runtime_error("cannot read " + path);
  return nlohmann::ordered_json::parse(file);
}

// Longest answer delay taken: an hour.
constexpr unsigned long long kMaxDelayMs = 3600000;

// Takes the whole of `text` or nothing: "250" gives 250, while "250ms" stops at the "m", short of
// the end, and is refused. Empty text, a sign and a number too large for the type are refused as
// well. `max` itself is allowed.
unsigned long long WholeNumber(const std::string& option, std::string_view text, unsigned long long max) {
  unsigned long long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number > max) {
    throw std::invalid_argument(option + " takes a whole number up to " + std::to_string(max));
  }
  return number;
}

std::chrono::milliseconds Delay(const std::string& option, std::string_view text) {
  return std::chrono::milliseconds(WholeNumber(option, text, kMaxDelayMs));
}

obrindel::emulator::EmulatorOptions ParseOptions(const std::vector<std::string>& args) {
  obrindel::emulator::EmulatorOptions options;
  obrindel::emulator::ServiceRules& service = options.service;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Steps `i` onto the value, so the loop's own increment then passes it. Call it once per value
    // an option takes. The next argument is taken whatever it looks like: "--log --seed" names a
    // file "--seed".
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
      return args[++i];
    };
    if (name == "--announce") {
      const std::string& announced = value();
      std::error_code notAnAddress;
      options.announce = asio::ip::make_address_v4(announced, notAnAddress);
      if (notAnAddress) {
        options.announce.reset();
        options.announceName = announced;
      }
    } else if (name == "--devices") {
      options.devices = static_cast<std::uint32_t>(std::stoul(value()));
    } else if (name == "--rate") {
      options.answersPerSecond = std::stod(value());
    } else if (name == "--fresh-addresses") {
      options.freshAddresses = true;
    } else if (name == "--table") {
      options.table = ReadJsonFile(value());
    } else if (name == "--post-code") {
      // The value must be valid JSON: 0 is a number, but a text needs its own quotes, kept from
      // the shell, as in '"busy"'.
      service.postCode = nlohmann::json::parse(value());
    } else if (name == "--post-msg") {
      service.postMsg = value();
    } else if (name == "--delay") {
      service.delay = Delay(name, value());
    } else if (name == "--slow") {
      const std::string& slow = value();
      const auto equals = slow.find('=');
      if (equals == std::string::npos) throw std::invalid_argument("--slow takes ADDRESS=MS");
      service.slow[asio::ip::make_address_v4(slow.substr(0, equals))] = Delay(name, slow.substr(equals + 1));
    } else if (name == "--unanswered") {
      service.unansweredShare = std::stod(value());
      // Written as a negated range so that NaN, which std::stod accepts and which fails both
      // comparisons, is refused too.
      if (!(service.unansweredShare >= 0 && service.unansweredShare <= 1)) {
        throw std::invalid_argument("--unanswered takes a share from 0 to 1");
      }
    } else if (name == "--seed") {
      service.seed = WholeNumber(name, value(), std::numeric_limits<std::uint64_t>::max());
    } else if (name == "--ignore-first") {
      // The limit passed here is the target type's own, so the cast loses nothing.
      service.ignoreFirst =
          static_cast<std::uint32_t>(WholeNumber(name, value(), std::numeric_limits<std::uint32_t>::max()));
    } else if (name == "--silent") {
      service.silent.insert(asio::ip::make_address_v4(value()));
    } else if (name == "--refuse") {
      service.refuse.insert(asio::ip::make_address_v4(value()));
    } else if (name == "--refuse-msg") {
      service.refuseMsg = value();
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
  obrindel::WriteStandardStreamsAsIs();
  const std::vector<std::string> args = obrindel::ProgramArguments(argc, argv);
  // Help and version answer as the first argument, as obrindelctl's do; a failed write fails.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    // Flushed before the stream is tested, since a failed write may show only when the buffer is
    // emptied.
    std::cout << kUsage << std::flush;
    return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
    std::cout << "obrindel-emulator " OBRINDEL_VERSION "\n" << std::flush;
    return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  try {
    // Options are parsed before the emulator is constructed, so a wrong one stops the program
    // before any of the emulator's work begins.
    obrindel::emulator::Emulator emulator(ParseOptions(args));
    emulator.Run();
    return EXIT_SUCCESS;
  } catch (const std::exception& e) {
    std::cerr << "obrindel-emulator: " << e.what() << "\n";
    std::cerr << kUsage;
    return EXIT_FAILURE;
  }
}
