#include "emulator/Emulator.h"

#include "emulator/DeviceMessages.h"

#include "net/Constants.h"
#include "net/MessageReader.h"
#include "net/MessageWriter.h"
#include "net/PacketInfo.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

namespace obrindel::emulator {
namespace {

asio::ip::udp::socket OpenServiceSocket(asio::io_context& io, std::uint16_t port) {
  asio::ip::udp::socket socket(io, asio::ip::udp::v4());
  // Several emulators in one namespace may all hear a broadcast.
  socket.set_option(asio::socket_base::reuse_address(true));
  socket.set_option(asio::socket_base::send_buffer_size(4 << 20));
  socket.bind({asio::ip::udp::v4(), port});
  EnablePacketInfo(socket.native_handle());
  return socket;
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

// A request that cannot be answered is reported, and the emulator goes on serving.
template <typename Work>
void Serve(const char* what, Work&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    std::cerr << "obrindel-emulator: " << what << ": " << Printable(e.what()) << std::endl;
  }
}

}  // namespace

Emulator::Emulator(EmulatorOptions chosen)
    : options(std::move(chosen)),
      table(options.table ? DeviceTable(*options.table) : DeviceTable()),
      discoverySocket(OpenServiceSocket(io, kDiscoveryPort)),
      serviceSocket(OpenServiceSocket(io, kDeviceServicePort)) {
  if (options.logFile) {
    log.open(*options.logFile, std::ios::app);
    if (!log) throw std::runtime_error("cannot write the log " + *options.logFile);
  }
}

void Emulator::Run() {
  AwaitDiscovery();
  AwaitService();
  std::cout << "ready" << std::endl;
  io.run();
}

void Emulator::AwaitDiscovery() {
  discoverySocket.async_wait(asio::socket_base::wait_read, [this](const std::error_code& error) {
    if (error) return;
    Serve("discovery", [this] { AnswerDiscovery(); });
    AwaitDiscovery();
  });
}

void Emulator::AwaitService() {
  serviceSocket.async_wait(asio::socket_base::wait_read, [this](const std::error_code& error) {
    if (error) return;
    Serve("device service", [this] { AnswerService(); });
    AwaitService();
  });
}

void Emulator::AnswerDiscovery() {
  const ReceivedPacket packet = ReceiveWithLocalAddress(discoverySocket.native_handle(), buffer);
  const std::string_view payload(buffer.data(), std::min(packet.length, buffer.size()));
  Log(kDiscoveryPort, packet.sender, payload);
  const nlohmann::json request = ReadMessage(payload);
  if (request.value("method", nlohmann::json()) != "discover") throw std::runtime_error("not a discovery request");

  const std::uint32_t base = options.announce.value_or(packet.localAddress).to_uint();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t device = 0; device < options.devices; ++device) {
    if (options.answersPerSecond > 0) {
      std::this_thread::sleep_until(start + std::chrono::duration<double>(device / options.answersPerSecond));
    }
    const std::uint32_t offset = options.freshAddresses ? answered : device;
    const nlohmann::ordered_json answer = DiscoveryAnswer(asio::ip::address_v4(base + offset).to_string());
    SendFromAddress(discoverySocket.native_handle(), packet.localAddress, packet.sender, WriteMessage(answer));
    ++answered;
  }
  if (options.logAnswers && log.is_open()) {
    // Steady time is the machine's monotonic clock, comparable across processes.
    const auto sent = std::chrono::steady_clock::now().time_since_epoch();
    log << "answered " << options.devices << " last-sent-ns "
        << std::chrono::duration_cast<std::chrono::nanoseconds>(sent).count() << std::endl;
  }
}

void Emulator::AnswerService() {
  const ReceivedPacket packet = ReceiveWithLocalAddress(serviceSocket.native_handle(), buffer);
  const std::string_view payload(buffer.data(), std::min(packet.length, buffer.size()));
  Log(kDeviceServicePort, packet.sender, payload);
  const nlohmann::json request = ReadMessage(payload);
  const nlohmann::json port = request.value("port", nlohmann::json());
  if (!port.is_number_unsigned() || port == 0 || port > 65535) throw std::runtime_error("request names no reply port");
  const std::string method = request.value("method", "");

  nlohmann::ordered_json answer;
  if (method == "GET") {
    answer = table.QueryAnswer();
  } else if (method == "POST") {
    answer = options.postCode ? ConfigAnswer(*options.postCode, options.postMsg) : table.Configure(request);
  } else {
    throw std::runtime_error("unknown method");
  }
  const asio::ip::udp::endpoint replyTo(packet.sender.address(), port.get<std::uint16_t>());
  SendFromAddress(serviceSocket.native_handle(), packet.localAddress, replyTo, WriteMessage(answer));
}

void Emulator::Log(std::uint16_t port, const asio::ip::udp::endpoint& sender, std::string_view payload) {
  if (!log.is_open()) return;
  log << port << ' ' << sender.address().to_string() << ':' << sender.port() << ' ' << Printable(payload)
      << std::endl;
}

}  // namespace obrindel::emulator
