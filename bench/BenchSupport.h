#pragma once

// What the benchmarks share: clocks, a watch on the GUI thread, the emulator's log, the process's
// memory, the program's sockets, and a paced sender of discovery answers.
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Gui.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestNetwork.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <asio/ip/address_v4.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace obrindel::bench {

using testing::ReceiveBufferDrops;
using testing::StatusKiB;

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }
inline double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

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
    Restart();
    timer.start();
  }
  // Forgets what was measured so far.
  void Restart() {
    last = Clock::now();
    longest = {};
  }
  double LongestMs() const { return Milliseconds(longest); }

 private:
  QTimer timer;
  Clock::time_point last;
  Clock::duration longest{};
};

// When the emulator sent its last answer, from its log.
inline std::optional<Clock::time_point> LastAnswerSent(const testing::EmulatorProcess& device) {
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

// How many devices the window's drop-down lists: before the first answer it holds one empty entry.
inline int Listed(const testing::AppWindow& ui) {
  const int count = ui.deviceIps->count();
  return count == 1 && ui.deviceIps->itemText(0).isEmpty() ? 0 : count;
}

// Runs the event loop until `condition` holds, looking every 2 ms; false when it still fails
// after `timeout`. Unlike testing::WaitFor, which polls without pause, the thread sleeps in the
// event loop in between, as the program's own GUI thread does, and leaves the cores to the
// receivers.
inline bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer look;
  look.setTimerType(Qt::PreciseTimer);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  look.start(2);
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
  return condition();
}

// Runs the event loop until `count` reaches `expected` or stays the same for `quiet`; its last value.
inline int Settle(const std::function<int()>& count, int expected,
                  std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
  int seen = count();
  auto changed = Clock::now();
  RunUntil(
      [&] {
        const int now = count();
        if (now != seen) {
          seen = now;
          changed = Clock::now();
        }
        return seen >= expected || Clock::now() - changed > quiet;
      },
      std::chrono::minutes(2));
  return seen;
}

// This process's socket bound to `port` (the program's own sockets have no other handle here).
inline int SocketOnPort(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat info {};
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 && bound.sin_family == AF_INET &&
        ntohs(bound.sin_port) == port) {
      return fd;
    }
  }
  throw std::runtime_error("no socket on port " + std::to_string(port));
}

// The receive buffer the kernel gave a socket, in bytes.
inline int ReceiveBufferBytes(int fd) {
  int bytes = 0;
  socklen_t length = sizeof(bytes);
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, &length);
  return bytes;
}

inline long SysctlValue(const char* path) {
  std::ifstream file(path);
  long value = -1;
  file >> value;
  return value;
}

// Sends payload(first) to payload(first + count - 1) from 127.0.0.1 to `port` on a thread of its
// own, datagram i due at start + i / perSecond (perSecond 0: as fast as it can). What is due goes
// out in one sendmmsg call; in between the thread sleeps, so that at low rates it leaves the
// cores to the receivers. Payloads are made as they are sent: they take no memory beforehand.
class PacedSender {
 public:
  PacedSender(std::uint16_t port, long first, long count, double perSecond, std::function<std::string(long)> payload)
      : thread([=, this] { Send(port, first, count, perSecond, payload); }) {}
  ~PacedSender() {
    if (thread.joinable()) thread.join();
  }
  bool Done() const { return done; }
  // Waits for the last datagram to leave; the rate at which they left.
  double Wait() {
    if (thread.joinable()) thread.join();
    return sentPerSecond;
  }

 private:
  void Send(std::uint16_t port, long first, long count, double perSecond, const std::function<std::string(long)>& payload) {
    prctl(PR_SET_TIMERSLACK, 1UL);  // wake on time, not up to 50 us late
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    to.sin_port = htons(port);
    constexpr long kBatch = 64;
    std::array<std::string, kBatch> texts;
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> headers{};
    const auto start = Clock::now();
    const auto dueAt = [&](long i) { return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / perSecond)); };
    for (long sent = 0; sent < count;) {
      long due = count;
      if (perSecond > 0) {
        due = std::min(count, static_cast<long>(Seconds(Clock::now() - start) * perSecond) + 1);
        if (due <= sent) {
          std::this_thread::sleep_until(dueAt(sent));
          continue;
        }
      }
      const long batch = std::min(due - sent, kBatch);
      for (long i = 0; i < batch; ++i) {
        texts[i] = payload(first + sent + i);
        parts[i] = {texts[i].data(), texts[i].size()};
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &to;
        headers[i].msg_hdr.msg_namelen = sizeof(to);
        headers[i].msg_hdr.msg_iov = &parts[i];
        headers[i].msg_hdr.msg_iovlen = 1;
      }
      const int went = sendmmsg(fd, headers.data(), static_cast<unsigned>(batch), 0);
      if (went < 0 && errno != EINTR && errno != EAGAIN && errno != ENOBUFS) break;
      sent += std::max(went, 0);
    }
    sentPerSecond = count / Seconds(Clock::now() - start);
    close(fd);
    done = true;
  }

  std::atomic<bool> done{false};
  double sentPerSecond = 0;
  std::thread thread;
};

}  // namespace obrindel::bench
