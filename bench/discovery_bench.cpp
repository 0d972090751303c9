// Discovery under load: thousands of devices answering one search, a burst of answers, and the
// listener's drain rate against a bare receive loop. Prints each figure with its target.
#include "app/GuiHandOff.h"
#include "net/DatagramReceiver.h"
#include "net/DeviceAnnouncement.h"
#include "net/MessageReader.h"
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <sys/socket.h>
#include <thread>

using namespace obrindel;
using namespace obrindel::testing;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Measures how late a 5 ms timer on the GUI thread fires: the longest time the thread was busy.
class StallMonitor {
 public:
  StallMonitor() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
      const auto now = Clock::now();
      longest = std::max(longest, now - last - std::chrono::milliseconds(5));
      last = now;
    });
    last = Clock::now();
    timer.start();
  }
  double LongestMs() const { return Milliseconds(longest); }

 private:
  QTimer timer;
  Clock::time_point last;
  Clock::duration longest{};
};

// When the emulator sent its last answer, from its log.
std::optional<Clock::time_point> LastAnswerSent(const EmulatorProcess& device) {
  for (const std::string& line : device.LogLines()) {
    std::istringstream words(line);
    std::string answered, count, label;
    long long nanoseconds = 0;
    if (words >> answered >> count >> label >> nanoseconds && answered == "answered") {
      return Clock::time_point(std::chrono::nanoseconds(nanoseconds));
    }
  }
  return std::nullopt;
}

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
  std::printf("discovery at scale: %d devices answering at 20000 per second\n", kDevices);
  std::printf("  devices listed                 %6d of %d   target: all, none lost\n", ui.deviceIps->count(), kDevices);
  std::printf("  list equals the answers' order %6s           target: yes\n", inOrder ? "yes" : "no");
  if (lastSent) {
    std::printf("  last answer sent to full list  %9.1f ms      target: 50 ms or less\n", Milliseconds(full - *lastSent));
  }
  std::printf("  longest GUI thread stall       %9.1f ms      target: 50 ms or less\n", stalls.LongestMs());
}

void Burst() {
  constexpr int kAnswers = 2000;
  EmulatorProcess device({"--announce", "10.101.0.1", "--devices", std::to_string(kAnswers), "--log-answers"});
  AppWindow ui;
  Click(ui.dfBt);
  WaitFor([&] { return LastAnswerSent(device).has_value(); }, std::chrono::seconds(20));
  WaitFor([&] { return ui.deviceIps->count() == kAnswers; }, std::chrono::seconds(2));
  std::printf("burst of %d answers sent back to back\n", kAnswers);
  std::printf("  answers lost                   %6d           target: 0\n", kAnswers - ui.deviceIps->count());
}

// Sends `count` discovery answers to `port` as fast as one thread can.
void Blast(std::uint16_t port, int count) {
  asio::io_context io;
  asio::ip::udp::socket socket(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const asio::ip::udp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), port);
  for (int i = 0; i < count; ++i) {
    const std::string answer = R"({"ipAddr": "10.102.)" + std::to_string(i % 1000 / 250) + "." + std::to_string(i % 250) + "\"}";
    socket.send_to(asio::buffer(answer), to);
  }
}

struct DrainFigure {
  long received = 0;
  double perSecond = 0;
};

DrainFigure Rate(long received, Clock::time_point first, Clock::time_point last) {
  const double seconds = std::chrono::duration<double>(last - first).count();
  return {received, seconds > 0 ? received / seconds : 0};
}

// The platform's limit: a plain socket whose loop only counts datagrams.
DrainFigure BareLoop(int count) {
  asio::io_context io;
  asio::ip::udp::socket socket(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  socket.set_option(asio::socket_base::receive_buffer_size(4 << 20));
  const timeval wait{0, 300000};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  std::thread sender(Blast, socket.local_endpoint().port(), count);
  std::array<char, 2048> buffer{};
  long received = 0;
  Clock::time_point first, last;
  // A raw recv: Asio's blocking receive waits past the socket's time-out.
  while (recv(socket.native_handle(), buffer.data(), buffer.size(), 0) >= 0) {
    last = Clock::now();
    if (received++ == 0) first = last;
  }
  sender.join();
  return Rate(received, first, last);
}

// The listener's own path: its socket class, decoding, and the hand-off to the GUI thread, where
// each answer is offered to a device list.
DrainFigure ListenerPath(int count) {
  DatagramReceiver receiver;
  GuiHandOff handOff(DeviceList::kCapacity);
  DeviceList devices;
  std::atomic<long> received{0};
  Clock::time_point first, last;
  std::thread listener([&] {
    receiver.Run([&](Datagram datagram) {
      last = Clock::now();
      if (received++ == 0) first = last;
      try {
        handOff.Post([&devices, answer = ReadMessage(datagram.payload)] { devices.Add(ReadAnnouncement(answer).address); });
      } catch (const std::exception&) {
      }
    });
  });
  std::thread sender(Blast, receiver.Port(), count);
  sender.join();
  long seen = -1;
  while (seen != received) {  // until the socket stays quiet
    seen = received;
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
  }
  receiver.Stop();
  listener.join();
  return Rate(received, first, last);
}

void DrainRate() {
  constexpr int kDatagrams = 300000;
  const DrainFigure bare = BareLoop(kDatagrams);
  const DrainFigure listener = ListenerPath(kDatagrams);
  std::printf("drain rate, %d datagrams sent as fast as one thread can\n", kDatagrams);
  std::printf("  bare receive loop   %9.0f per second (%ld received)\n", bare.perSecond, bare.received);
  std::printf("  listener            %9.0f per second (%ld received)   ratio %.2f   target: 0.8 or more\n",
              listener.perSecond, listener.received, listener.perSecond / bare.perSecond);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  DiscoveryAtScale();
  Burst();
  DrainRate();
  return 0;
}
