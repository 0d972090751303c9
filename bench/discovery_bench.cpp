// Discovery under load: thousands of devices answering one search, bursts of answers, and the
// highest rate of answers that the discovery listener takes without loss, beside a bare receive
// loop. Prints each figure with its target.
#include "bench/BenchSupport.h"
#include "net/Constants.h"
#include "net/MessageWriter.h"
#include "net/Requests.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace obrindel;
using namespace obrindel::bench;
using namespace obrindel::testing;

namespace {

void DiscoveryAtScale() {
  constexpr int kDevices = 10000;
  EmulatorProcess device({"--announce", "10.100.0.1", "--devices", std::to_string(kDevices), "--rate", "20000",
                          "--log-answers"});
  AppWindow ui;
  StallMonitor stalls;
  Click(ui.dfBt);
  WaitFor([&] { return ui.deviceIps->count() == kDevices; }, std::chrono::seconds(20));
  const auto full = Clock::now();
  WaitFor([&] { return LastAnswerSent(device).has_value(); }, std::chrono::seconds(20));
  const auto lastSent = LastAnswerSent(device);

  bool inOrder = ui.deviceIps->count() == kDevices;
  const std::uint32_t first = asio::ip::make_address_v4("10.100.0.1").to_uint();
  for (int i = 0; inOrder && i < kDevices; ++i) {
    inOrder = ui.deviceIps->itemText(i).toStdString() == asio::ip::address_v4(first + i).to_string();
  }
  std::printf("discovery at scale: %d devices answering one search at 20000 per second\n", kDevices);
  std::printf("  devices listed                 %6d of %d   target: all, none lost\n", ui.deviceIps->count(), kDevices);
  std::printf("  list equals the answers' order %6s           target: yes\n", inOrder ? "yes" : "no");
  if (lastSent) {
    std::printf("  last answer sent to full list  %9.1f ms      target: 50 ms or less\n", Milliseconds(full - *lastSent));
  }
  std::printf("  longest GUI thread stall       %9.1f ms      target: 50 ms or less\n", stalls.LongestMs());
}

// What a receiver took of what was sent, and how fast it was sent.
struct Step {
  long delivered = 0;
  double sentPerSecond = 0;
  long kernelDrops = 0;  // datagrams the kernel dropped meanwhile for want of room in a receive buffer
};

// A plain socket with the receive buffer that the program's receivers ask for, bound to
// 127.0.0.1; `bufferBytes` is what setsockopt gets, and the kernel caps and doubles it.
int PlainSocket(int bufferBytes = 4 << 20) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
  return fd;
}

// The bare receive loop: counts datagrams on `fd` until none has come for 300 ms (2 s for the first).
long CountUntilQuiet(int fd) {
  timeval wait{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  std::array<char, 2048> buffer{};
  long received = 0;
  while (recv(fd, buffer.data(), buffer.size(), 0) >= 0) {
    if (received++ == 0) {
      wait = {0, 300000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    }
  }
  return received;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(bound.sin_port);
}

// ---- bursts from the emulator: devices answering one search back to back

double SentPerSecond(const EmulatorProcess& device, Clock::time_point asked, int devices) {
  RunUntil([&] { return LastAnswerSent(device).has_value(); }, std::chrono::seconds(20));
  const auto last = LastAnswerSent(device);
  return last ? devices / Seconds(*last - asked) : 0;
}

// A fresh window searches; `devices` devices answer back to back. `bufferBytes` other than 0 is
// first set on the listener's socket. What the drop-down lists counts.
Step ListenerBurst(int devices, int bufferBytes, int& actualBuffer) {
  EmulatorProcess device({"--announce", "10.110.0.1", "--devices", std::to_string(devices), "--log-answers"});
  AppWindow ui;
  const int socket = SocketOnPort(*ui.app.DiscoveryPort());
  if (bufferBytes > 0) setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
  actualBuffer = ReceiveBufferBytes(socket);
  const long dropsBefore = ReceiveBufferDrops();
  const auto asked = Clock::now();
  Click(ui.dfBt);
  Step step;
  step.sentPerSecond = SentPerSecond(device, asked, devices);
  step.delivered = Settle([&] { return Listed(ui); }, devices);
  step.kernelDrops = ReceiveBufferDrops() - dropsBefore;
  return step;
}

// The same burst asked for from a plain socket, whose loop only counts.
Step BareBurst(int devices, int bufferBytes, int& actualBuffer) {
  EmulatorProcess device({"--announce", "10.120.0.1", "--devices", std::to_string(devices), "--log-answers"});
  const int fd = PlainSocket(bufferBytes);
  actualBuffer = ReceiveBufferBytes(fd);
  sockaddr_in emulator{};
  emulator.sin_family = AF_INET;
  emulator.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  emulator.sin_port = htons(kDiscoveryPort);
  const std::string request = DiscoveryRequest();
  const long dropsBefore = ReceiveBufferDrops();
  const auto asked = Clock::now();
  sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&emulator), sizeof(emulator));
  Step step;
  step.delivered = CountUntilQuiet(fd);
  step.kernelDrops = ReceiveBufferDrops() - dropsBefore;
  close(fd);
  step.sentPerSecond = SentPerSecond(device, asked, devices);
  return step;
}

// ---- paced answers from a sender thread

std::string AnswerFor(long device) {
  return WriteMessage(DiscoveryAnswer(asio::ip::address_v4(0x0a800001u + static_cast<std::uint32_t>(device)).to_string()));
}

// `devices` distinct answers at `perSecond` to a fresh window's discovery listener, which takes
// answers whenever they come; what the drop-down lists counts.
Step ListenerAtRate(int devices, double perSecond) {
  AppWindow ui;
  const long dropsBefore = ReceiveBufferDrops();
  PacedSender sender(*ui.app.DiscoveryPort(), 0, devices, perSecond, AnswerFor);
  RunUntil([&] { return sender.Done(); }, std::chrono::minutes(1));
  Step step;
  step.sentPerSecond = sender.Wait();
  step.delivered = Settle([&] { return Listed(ui); }, devices);
  step.kernelDrops = ReceiveBufferDrops() - dropsBefore;
  return step;
}

Step BareAtRate(int devices, double perSecond) {
  const int fd = PlainSocket();
  const long dropsBefore = ReceiveBufferDrops();
  PacedSender sender(PortOf(fd), 0, devices, perSecond, AnswerFor);
  Step step;
  step.delivered = CountUntilQuiet(fd);
  step.sentPerSecond = sender.Wait();
  step.kernelDrops = ReceiveBufferDrops() - dropsBefore;
  close(fd);
  return step;
}

void Bursts() {
  {
    constexpr int kAnswers = 2000;
    EmulatorProcess device({"--announce", "10.101.0.1", "--devices", std::to_string(kAnswers), "--log-answers"});
    AppWindow ui;
    Click(ui.dfBt);
    WaitFor([&] { return LastAnswerSent(device).has_value(); }, std::chrono::seconds(20));
    WaitFor([&] { return ui.deviceIps->count() == kAnswers; }, std::chrono::seconds(2));
    std::printf("burst of %d answers sent back to back\n", kAnswers);
    std::printf("  answers lost                   %6d           target: 0\n", kAnswers - ui.deviceIps->count());
  }
  constexpr int kDevices = 65536;
  // Debian's default rmem_max caps the 4 MiB that the receivers ask for at 212,992 bytes, which
  // the kernel doubles; the bench sets the same on the program's socket to show that case too.
  constexpr int kDefaultRmemMax = 212992;
  std::printf("burst of %d distinct devices answering one search back to back from the emulator (all the list holds)\n",
              kDevices);
  std::printf("  net.core.rmem_max here %ld bytes (Debian's default %d); the receivers ask for %d\n",
              SysctlValue("/proc/sys/net/core/rmem_max"), kDefaultRmemMax, 4 << 20);
  std::printf("                                             listed  kernel drops  sent/s  socket buffer\n");
  const auto print = [&](const char* what, const Step& step, int buffer, const char* target) {
    std::printf("  %-40s %6ld %13ld %7.0f  %8d B   %s\n", what, step.delivered, step.kernelDrops, step.sentPerSecond,
                buffer, target);
  };
  int buffer = 0;
  Step step = ListenerBurst(kDevices, 0, buffer);
  print("listener, the buffer it gets here", step, buffer, "target: all 65536");
  step = BareBurst(kDevices, 4 << 20, buffer);
  print("bare loop, the same buffer", step, buffer, "");
  step = ListenerBurst(kDevices, kDefaultRmemMax, buffer);
  print("listener, a default rmem_max's buffer", step, buffer, "target: all 65536");
  step = BareBurst(kDevices, kDefaultRmemMax, buffer);
  print("bare loop, the same buffer", step, buffer, "");
}

// The highest rate at which nothing is lost, for the program's discovery listener and for a bare
// receive loop, each fed by a sender thread in this process: the steps go up until the first
// loss, and the rate counts as the sender achieved it (on two cores it may fall short of the
// rate offered while the receivers keep the cores busy).
void LosslessRate() {
  constexpr int kDevices = 50000;
  constexpr double kFixedRate = 300000;
  const std::vector<double> rates{10000, 20000, 50000, 100000, 150000, 200000, 250000, 300000, 400000, 600000, 0};
  std::printf("lossless rate: %d distinct answers at each offered rate, paced by a sender thread, a new window each\n",
              kDevices);
  std::printf("  offered/s   | listener: sent/s  listed         kernel drops | bare loop: sent/s  received        kernel drops\n");
  double listenerLossless = 0, bareLossless = 0;
  bool listenerClean = true, bareClean = true;
  double listenerAtFixed = -1, bareAtFixed = -1;
  for (const double rate : rates) {
    const Step listener = ListenerAtRate(kDevices, rate);
    const Step bare = BareAtRate(kDevices, rate);
    const auto label = rate > 0 ? std::to_string(static_cast<long>(rate)) : std::string("full speed");
    std::printf("  %-11s | %16.0f  %6ld %6.1f%% %12ld | %17.0f  %6ld %6.1f%% %12ld\n", label.c_str(),
                listener.sentPerSecond, listener.delivered, 100.0 * listener.delivered / kDevices, listener.kernelDrops,
                bare.sentPerSecond, bare.delivered, 100.0 * bare.delivered / kDevices, bare.kernelDrops);
    listenerClean = listenerClean && listener.delivered == kDevices;
    bareClean = bareClean && bare.delivered == kDevices;
    if (listenerClean) listenerLossless = std::max(listenerLossless, listener.sentPerSecond);
    if (bareClean) bareLossless = std::max(bareLossless, bare.sentPerSecond);
    if (rate == kFixedRate) {
      listenerAtFixed = static_cast<double>(listener.delivered) / kDevices;
      bareAtFixed = static_cast<double>(bare.delivered) / kDevices;
    }
  }
  // A receiver that lost nothing at any step was held back by the sender, not by itself.
  const char* const orMore = " or more (nothing lost at any step: the sender was the limit)";
  std::printf("  highest lossless rate: listener %.0f/s%s, bare loop %.0f/s%s\n", listenerLossless, listenerClean ? orMore : "",
              bareLossless, bareClean ? orMore : "");
  std::printf("  ratio listener / bare loop      %.2f%s   target: 0.8 or more\n", bareLossless > 0 ? listenerLossless / bareLossless : 0,
              bareClean && !listenerClean ? " or less" : "");
  std::printf("  share delivered at %.0f/s offered: listener %.3f, bare loop %.3f   target: 0.8 of the bare loop's or more\n",
              kFixedRate, listenerAtFixed, bareAtFixed);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  DiscoveryAtScale();
  Bursts();
  LosslessRate();
  return 0;
}
