// Works the operating-system interfaces as the programs do, and says what came of it on standard
// output, through the reporter:
//   obrindel-probe cards            every IPv4 address of every card, one line each
//   obrindel-probe find MS          searches from every card that can broadcast, then lists for MS
//                                   milliseconds every datagram its listener hears (a long one by
//                                   its length)
//   obrindel-probe listen MS PORT   lists for MS milliseconds what a listener at PORT hears, sending
//                                   nothing
//   obrindel-probe print COUNT      COUNT numbered lines with Chinese text, and one report
// Before anything, each standard stream that was closed at start is named on standard error.
#include "engine/Reporter.h"
#include "engine/StandardStreams.h"
#include "net/Constants.h"
#include "net/DatagramReceiver.h"
#include "net/HostAddresses.h"
#include "net/LocalInterfaces.h"
#include "net/Requests.h"

#include <asio/io_context.hpp>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

using obrindel::Reporter;

int Usage() {
  std::fputs("usage: obrindel-probe cards | find MS | listen MS PORT | print COUNT\n", stderr);
  return 2;
}

bool Number(std::string_view text, unsigned& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

void PrintCards(Reporter& out) {
  for (const obrindel::LocalAddress& local : obrindel::ReadLocalAddresses()) {
    std::string line = local.card + " " + local.address.to_string() + "/" + std::to_string(local.prefixLength);
    if (local.broadcastAddress) line += " broadcast " + local.broadcastAddress->to_string();
    if (local.up) line += " up";
    if (local.broadcast) line += " can-broadcast";
    if (local.loopback) line += " loopback";
    out.Print(line);
  }
}

// A datagram's payload where it is short, else how long it is.
std::string Shown(const obrindel::Datagram& datagram) {
  constexpr std::size_t kShortest = 100;
  if (datagram.oversized) return "(oversized)";
  if (datagram.payload.size() > kShortest) return "(" + std::to_string(datagram.payload.size()) + " bytes)";
  return std::string(datagram.payload);
}

// "<sender> to <local address> on <card>: <payload>", one line per datagram heard.
void Listen(Reporter& out, bool search, std::chrono::milliseconds time, std::uint16_t port) {
  asio::io_context io;
  obrindel::DatagramReceiver listener(io, port);
  out.Print("port " + std::to_string(listener.Port()));
  listener.Start(
      [&](std::span<const obrindel::Datagram> batch) {
        for (const obrindel::Datagram& datagram : batch) {
          out.Print(datagram.sender.address().to_string() + ":" + std::to_string(datagram.sender.port()) + " to " +
                    datagram.localAddress.to_string() + " on " + obrindel::CardName(datagram.interfaceIndex) + ": " + Shown(datagram));

        }
      },
      [&](const std::error_code& error) { out.Report("receive", "receive failed: " + error.message()); });
  if (search) {
    const asio::ip::udp::endpoint everyone(asio::ip::make_address_v4(obrindel::kBroadcastAddress), obrindel::kDiscoveryPort);
    for (const std::string& address : obrindel::BroadcastInterfaceAddresses()) {
      listener.SendFrom(asio::ip::make_address_v4(address), everyone, obrindel::DiscoveryRequest());
      out.Print("searched from " + address);
    }
  }
  io.run_for(time);
}

void PrintLines(Reporter& out, unsigned count) {
  for (unsigned i = 1; i <= count; ++i) out.Print("line " + std::to_string(i) + " 设备硬件校验配置");
  out.Report("done", "printed " + std::to_string(count) + " lines");
}

}  // namespace

int main(int argc, char* argv[]) {
  const obrindel::ClosedStreams closed = obrindel::OpenClosedStandardStreams();
  if (closed.input || closed.output || closed.error) {
    std::fprintf(stderr, "obrindel-probe: closed at start:%s%s%s\n", closed.input ? " input" : "",
                 closed.output ? " output" : "", closed.error ? " error" : "");
  }
  const std::string_view command = argc > 1 ? argv[1] : "";
  unsigned number = 0;
  unsigned port = 0;
  const bool listen = command == "listen";
  if (command == "cards" ? argc != 2 : argc != (listen ? 4 : 3) || !Number(argv[2], number)) return Usage();
  if (listen && (!Number(argv[3], port) || port > 65535)) return Usage();
  try {
    Reporter out("obrindel-probe");
    if (command == "cards") {
      PrintCards(out);
    } else if (command == "find" || command == "listen") {
      Listen(out, command == "find", std::chrono::milliseconds(number), static_cast<std::uint16_t>(port));
    } else if (command == "print") {
      PrintLines(out, number);
    } else {
      return Usage();
    }
    out.Flush();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "obrindel-probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
