#include "emulator/Emulator.h"

#include "emulator/DeviceMessages.h"

#include "net/Constants.h"
#include "net/MessageReader.h"
#include "net/MessageWriter.h"
#include "net/PacketInfo.h"
#include "net/SystemText.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

namespace obrindel::emulator {
namespace {

using Clock = std::chrono::steady_clock;

void ConfigureSocket(asio::ip::udp::socket& socket) {
  // Several emulators in one namespace may all hear a broadcast.
  socket.set_option(asio::socket_base::reuse_address(true));
  socket.set_option(asio::socket_base::send_buffer_size(4 << 20));
  socket.set_option(asio::socket_base::receive_buffer_size(4 << 20));
}

// A broadcast that a socket bound to one address hears (as Windows' do) is heard by the socket
// bound to every address as well, and answered there.
bool HeardTwice(const AnyAddressSocket::Wake& wake, const ReceivedPacket& packet) {
  return !wake.everyAddress && (packet.destination == asio::ip::address_v4::broadcast() || packet.destination.is_multicast());
}

std::string Printable(std::string_view payload) {
  std::string text;
  for (const char c : payload) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
      text += escaped;
    }
  }
  return text;
}

void Report(const char* what, std::string_view why) {
  std::cerr << "obrindel-emulator: " << what << ": " << Printable(why) << std::endl;
}

// A failure, such as a send that the kernel refuses, is reported, and the emulator goes on serving.
template <typename Work>
void Serve(const char* what, Work&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    Report(what, e.what());
  }
}

// Orders the waiting answers into a heap with the earliest due on top.
constexpr auto kDueLater = [](const auto& a, const auto& b) {
  return a.due != b.due ? a.due > b.due : a.order > b.order;
};

// Answers due within one millisecond leave together at its end, so that thousands of answers a
// second take one wake a millisecond, not one each; none leaves before it is due.
Clock::time_point WakeFor(Clock::time_point due) {
  return Clock::time_point(std::chrono::ceil<std::chrono::milliseconds>(due.time_since_epoch()));
}

// Where each address a device answers from needs a socket of its own (Windows), a socket for every
// device would leave the loop watching thousands: there the emulator plays as many devices as it
// keeps such sockets, and requests to further addresses go unanswered, as beyond kMaxDevices.
EmulatorOptions WithinSystemLimits(EmulatorOptions options) {
  if (!SendsFromAnyLocalAddress()) {
    options.service.maxDevices = std::min(options.service.maxDevices, AnyAddressSocket::kDefaultMaxSources);
  }
  return options;
}

}  // namespace

Emulator::Emulator(EmulatorOptions chosen)
    : options(WithinSystemLimits(std::move(chosen))),
      fleet(options.table ? DeviceTable(*options.table) : DeviceTable(), options.service),
      discoverySocket(io, kDiscoveryPort, ConfigureSocket),
      serviceSocket(io, kDeviceServicePort, ConfigureSocket, options.service.maxDevices),
      answerTimer(io) {
  if (options.logFile) {
    log.open(PathOf(*options.logFile), std::ios::app | std::ios::binary);  // line feeds alone, on every system
    if (!log) throw std::runtime_error("cannot write the log " + *options.logFile);
  }
}

void Emulator::Run() {
  discoverySocket.Watch([this](const AnyAddressSocket::Wake& wake) { return ServeDiscovery(wake); });
  serviceSocket.Watch([this](const AnyAddressSocket::Wake& wake) { return ServeService(wake); });
  std::cout << "ready" << std::endl;
  io.run();
}

std::optional<std::chrono::milliseconds> Emulator::ServeDiscovery(const AnyAddressSocket::Wake& wake) {
  if (wake.failure) return std::nullopt;
  Serve("discovery", [&] {
    if (const auto stray = AnswerDiscovery(wake)) Report("stray datagram on the discovery port", *stray);
  });
  return std::chrono::milliseconds(0);
}

std::optional<std::chrono::milliseconds> Emulator::ServeService(const AnyAddressSocket::Wake& wake) {
  if (wake.failure) return std::nullopt;
  Serve("device service", [&] {
    if (const auto stray = AnswerService(wake)) Report("stray datagram on the service port", *stray);
  });
  return std::chrono::milliseconds(0);
}

std::optional<std::string> Emulator::AnswerDiscovery(const AnyAddressSocket::Wake& wake) {
  const ReceivedPacket packet = ReceiveWithLocalAddress(wake.socket, buffer);
  if (HeardTwice(wake, packet)) return std::nullopt;
  const std::string_view payload(buffer.data(), std::min(packet.length, buffer.size()));
  Log(kDiscoveryPort, packet.sender, packet.destination, payload);
  const std::optional<nlohmann::json> request = DecodeMessage(payload);
  if (!request) return DecodeFailure(payload);
  if (request->value("method", nlohmann::json()) != "discover") return "not a discovery request";

  if (options.announceName) {
    discoverySocket.SendFrom(packet.localAddress, packet.sender, WriteMessage(DiscoveryAnswer(*options.announceName)));
    ++answered;
    return std::nullopt;
  }
  const std::uint32_t base = options.announce.value_or(packet.localAddress).to_uint();
  const auto start = Clock::now();
  for (std::uint32_t device = 0; device < options.devices; ++device) {
    if (options.answersPerSecond > 0) {
      std::this_thread::sleep_until(start + std::chrono::duration<double>(device / options.answersPerSecond));
    }
    const std::uint32_t offset = options.freshAddresses ? answered : device;
    const nlohmann::ordered_json answer = DiscoveryAnswer(asio::ip::address_v4(base + offset).to_string());
    discoverySocket.SendFrom(packet.localAddress, packet.sender, WriteMessage(answer));
    ++answered;
  }
  if (options.logAnswers && log.is_open()) {
    // Steady time is the machine's monotonic clock, comparable across processes.
    const auto sent = Clock::now().time_since_epoch();
    log << "answered " << options.devices << " last-sent-ns "
        << std::chrono::duration_cast<std::chrono::nanoseconds>(sent).count() << std::endl;
  }
  return std::nullopt;
}

std::optional<std::string> Emulator::AnswerService(const AnyAddressSocket::Wake& wake) {
  const ReceivedPacket packet = ReceiveWithLocalAddress(wake.socket, buffer);
  if (HeardTwice(wake, packet)) return std::nullopt;
  const auto arrived = Clock::now();
  const std::string_view payload(buffer.data(), std::min(packet.length, buffer.size()));
  Log(kDeviceServicePort, packet.sender, packet.destination, payload);
  // The device is the address the request was sent to: for a datagram to a local address the
  // kernel's local address is that very address, and for a broadcast the interface's own.
  const asio::ip::address_v4 device = packet.localAddress;
  Reply reply = fleet.Handle(device, payload);
  switch (reply.fate) {
    case Reply::Fate::kStray:
      return std::move(reply.stray);
    case Reply::Fate::kTooManyDevices:
      ReportOnce(reportedTooManyDevices, "more than " + std::to_string(options.service.maxDevices) +
                                             " devices asked; requests to further addresses go unanswered");
      return std::nullopt;
    case Reply::Fate::kAnswered:
      break;
    default:
      return std::nullopt;
  }
  const asio::ip::udp::endpoint replyTo(packet.sender.address(), reply.replyPort);
  if (reply.delay.count() == 0) {
    serviceSocket.SendFrom(device, replyTo, reply.answer);
  } else {
    Wait({arrived + reply.delay, arrivals++, device, replyTo, std::move(reply.answer)});
  }
  return std::nullopt;
}

void Emulator::Wait(WaitingAnswer answer) {
  if (waiting.size() >= kMaxWaitingAnswers) {
    ReportOnce(reportedTooManyWaiting, "more than " + std::to_string(kMaxWaitingAnswers) +
                                           " answers waiting; further answers are dropped");
    return;
  }
  const std::uint64_t order = answer.order;
  waiting.push_back(std::move(answer));
  std::push_heap(waiting.begin(), waiting.end(), kDueLater);
  // The timer is set for the earliest answer; a new earliest sets it anew.
  if (waiting.front().order == order && (!timerSetFor || WakeFor(waiting.front().due) < *timerSetFor)) {
    SetTimer(waiting.front().due);
  }
}

void Emulator::SetTimer(Clock::time_point due) {
  timerSetFor = WakeFor(due);
  answerTimer.expires_at(*timerSetFor);  // cancels the wait for a later time
  answerTimer.async_wait([this](const std::error_code& error) {
    if (!error) SendDueAnswers();
  });
}

void Emulator::SendDueAnswers() {
  timerSetFor.reset();
  const auto now = Clock::now();
  while (!waiting.empty() && waiting.front().due <= now) {
    std::pop_heap(waiting.begin(), waiting.end(), kDueLater);
    const WaitingAnswer answer = std::move(waiting.back());
    waiting.pop_back();
    Serve("device service", [&] {
      serviceSocket.SendFrom(answer.source, answer.destination, answer.payload);
    });
  }
  if (!waiting.empty()) SetTimer(waiting.front().due);
}

void Emulator::Log(std::uint16_t port, const asio::ip::udp::endpoint& sender, const asio::ip::address_v4& destination,
                   std::string_view payload) {
  if (!log.is_open()) return;
  log << port << ' ' << sender.address().to_string() << ':' << sender.port() << ' ' << destination.to_string() << ' '
      << Printable(payload) << std::endl;
}

void Emulator::ReportOnce(bool& reported, const std::string& what) {
  if (reported) return;
  reported = true;
  Report("device service", what);
}

}  // namespace obrindel::emulator
