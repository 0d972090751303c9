// obrindelctl's search beyond one segment and one moment. First a sweep of a /16 at the default
// rate, every address a device of the emulator's: how long it takes and what it finds. Then a
// burst of 65,536 distinct answers to each search, back to back, into the receive buffer that
// Debian's default net.core.rmem_max allows: what one search lists, and what --rounds 2 and 3
// bring back. Prints each figure with its target.
//
// The burst comes from the bench itself: it answers each search as 65,536 devices, but only once
// it has set the receive buffer of obrindelctl's socket (taken from the running program with
// pidfd_getfd), as net.core.rmem_max cannot be changed inside a private network namespace.
#include "ctl/Arguments.h"
#include "emulator/DeviceMessages.h"
#include "net/MessageWriter.h"
#include "net/PacketInfo.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestNetwork.h"

#include <algorithm>
#include <array>
#include <asio/ip/address_v4.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace obrindel;
using namespace obrindel::testing;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// ---- a /16 at the default rate

void SweepOfASixteen() {
  TestNetwork network;
  network.AddLocalRange("10.90.0.0/16");
  EmulatorProcess emulator;
  const auto start = Clock::now();
  constexpr long kHosts = 65534;
  constexpr double kIdeal = kHosts / ctl::kDefaultRate + 1;  // the sweep at its rate, then the 1 s wait
  const ProgramRun run = RunningProgram({OBRINDELCTL_PATH, "find", "--to", "10.90.0.0/16", "--json"})
                             .Finish(std::chrono::seconds(static_cast<long>(kIdeal * 1.5)));
  const double seconds = Seconds(Clock::now() - start);
  const long listed = std::count(run.out.begin(), run.out.end(), '\n');
  std::printf("obrindelctl find --to 10.90.0.0/16 at the default rate (%.0f a second), the emulator a device at each address\n",
              ctl::kDefaultRate);
  std::printf("  devices listed                 %6ld of %ld   target: all (exit status %d)\n", listed, kHosts, run.status);
  std::printf("  wall time                      %9.1f s       ideal %.1f s (65,534 addresses at %.0f/s, then the 1 s wait)\n", seconds,
              kIdeal, ctl::kDefaultRate);
  std::printf("  wall time / ideal              %9.3f         target: 1.02 or less\n", seconds / kIdeal);
  std::printf("  peak memory of obrindelctl     %9.1f MiB\n", run.peakKiB / 1024.0);
  std::printf("  processor time of obrindelctl  %9.2f s       %.0f us an address\n", run.cpuSeconds, run.cpuSeconds * 1e6 / kHosts);
}

// ---- bursts into a small receive buffer

constexpr int kDevices = 65536;
constexpr double kBurstRate = 120000;  // answers a second: what the emulator sends back to back here
constexpr int kDefaultRmemMax = 212992;  // Debian's net.core.rmem_max, which caps what a program gets

// The socket of another process bound to UDP `port`, duplicated into this one; -1 when none.
int SocketOfOtherProcess(std::uint16_t port) {
  std::string inode;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port) inode = node;
  }
  const std::string target = "socket:[" + inode + "]";
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == getpid()) continue;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error).string() != target) continue;
      // Through syscall(): Debian 12's C library declares the wrappers for C alone.
      const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, std::stoi(pid), 0));
      const int mine = pidfd < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, std::stoi(fd.path().filename().string()), 0));
      if (pidfd >= 0) close(pidfd);
      return mine;
    }
  }
  return -1;
}

// Plays 65,536 devices at UDP 7000 of every local address: each search gets 65,536 distinct
// answers at kBurstRate, from 127.0.1.1. Before the first burst, the asking socket's receive
// buffer is set as Debian's default rmem_max leaves it.
class BurstOfDevices {
 public:
  BurstOfDevices()
      : listener(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), sender(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(7000);
    bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000101);  // 127.0.1.1
    bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from);
    const timeval wait{0, 50000};
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (int i = 0; i < kDevices; ++i) {
      answers.push_back(WriteMessage(emulator::DiscoveryAnswer(asio::ip::address_v4(0x0a800000u + static_cast<std::uint32_t>(i)).to_string())));
    }
    thread = std::thread([this] { Serve(); });
  }
  ~BurstOfDevices() {
    stop = true;
    thread.join();
    close(listener);
    close(sender);
  }
  int BufferBytes() const { return buffer; }

 private:
  void Serve() {
    std::array<char, 2048> request{};
    while (!stop) {
      sockaddr_in asker{};
      socklen_t length = sizeof asker;
      if (recvfrom(listener, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&asker), &length) < 0) continue;
      if (buffer == 0) {
        const int theirs = SocketOfOtherProcess(ntohs(asker.sin_port));
        setsockopt(theirs, SOL_SOCKET, SO_RCVBUF, &kDefaultRmemMax, sizeof kDefaultRmemMax);
        socklen_t size = sizeof buffer;
        getsockopt(theirs, SOL_SOCKET, SO_RCVBUF, &buffer, &size);
        close(theirs);
      }
      Burst(asker);
    }
  }

  void Burst(sockaddr_in to) {
    constexpr int kBatch = 64;
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> headers{};
    const auto start = Clock::now();
    for (int sent = 0; sent < kDevices;) {
      const int due = std::min(kDevices, static_cast<int>(Seconds(Clock::now() - start) * kBurstRate) + 1);
      if (due <= sent) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sent / kBurstRate)));
        continue;
      }
      const int batch = std::min(due - sent, kBatch);
      for (int i = 0; i < batch; ++i) {
        std::string& answer = answers[static_cast<std::size_t>(sent + i)];
        parts[i] = {answer.data(), answer.size()};
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &to;
        headers[i].msg_hdr.msg_namelen = sizeof to;
        headers[i].msg_hdr.msg_iov = &parts[i];
        headers[i].msg_hdr.msg_iovlen = 1;
      }
      const int went = sendmmsg(sender, headers.data(), static_cast<unsigned>(batch), 0);
      if (went < 0 && errno != EINTR && errno != EAGAIN && errno != ENOBUFS) break;
      sent += std::max(went, 0);
    }
  }

  int listener;
  int sender;
  std::vector<std::string> answers;
  std::atomic<bool> stop{false};
  int buffer = 0;
  std::thread thread;
};

struct Burst {
  long listed = 0;
  long kernelDrops = 0;
  int buffer = 0;
};

Burst FindInRounds(int rounds) {
  BurstOfDevices devices;
  const long dropsBefore = ReceiveBufferDrops();
  const ProgramRun run = RunningProgram({OBRINDELCTL_PATH, "find", "--rounds", std::to_string(rounds), "--wait", "3s", "--json"})
                             .Finish(std::chrono::minutes(1));
  return {std::count(run.out.begin(), run.out.end(), '\n'), ReceiveBufferDrops() - dropsBefore, devices.BufferBytes()};
}

void RoundsAfterBursts() {
  constexpr int kRuns = 3;
  std::printf("obrindelctl find --wait 3s: %d distinct devices answering each search back to back at %.0f a second, into\n", kDevices,
              kBurstRate);
  std::printf("the receive buffer of Debian's default net.core.rmem_max (%d bytes); %d runs each\n", kDefaultRmemMax, kRuns);
  std::printf("                 listed (of %d)                       lost     kernel drops      socket buffer\n", kDevices);
  for (const int rounds : {1, 2, 3}) {
    std::vector<Burst> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(FindInRounds(rounds));
    std::string listed, drops;
    double lost = 0;
    for (const Burst& run : runs) {
      listed += std::to_string(run.listed) + " ";
      drops += std::to_string(run.kernelDrops) + " ";
      lost = std::max(lost, 100.0 * static_cast<double>(kDevices - run.listed) / kDevices);
    }
    std::printf("  --rounds %d     %-36s %5.2f%%   %-16s %8d B   %s\n", rounds, listed.c_str(), lost, drops.c_str(), runs[0].buffer,
                rounds == 3 ? "target: all" : "");
  }
  std::printf("  (lost: the most of the runs)\n");
}

}  // namespace

int main() {
  RoundsAfterBursts();
  SweepOfASixteen();
  return 0;
}
