// A query answered while standard error is blocked: a full pipe that nobody reads, after a flood
// of datagrams that each call for a report. Prints the time from the click on "查询" to "查询完成",
// with the same query on a free standard error beside it, and each target.
#include "bench/BenchSupport.h"
#include "emulator/DeviceTable.h"
#include "net/MessageWriter.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/TestNetwork.h"

#include <QApplication>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace obrindel;
using namespace obrindel::bench;
using namespace obrindel::testing;

namespace {

// Standard error turned into a pipe that is full and never read, until Release().
class BlockedStderr {
 public:
  BlockedStderr() : saved(dup(STDERR_FILENO)) {
    if (pipe2(ends.data(), O_CLOEXEC) != 0 || dup2(ends[1], STDERR_FILENO) < 0) throw std::runtime_error("pipe");
    const int flags = fcntl(STDERR_FILENO, F_GETFL);
    fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
    const std::array<char, 4096> filler{};
    while (write(STDERR_FILENO, filler.data(), filler.size()) > 0 || errno == EINTR) {
    }
    fcntl(STDERR_FILENO, F_SETFL, flags);  // blocking again: the next write waits for good
  }
  // Gives standard error back, then empties the pipe, so that a write stuck in it returns.
  void Release() {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::array<char, 4096> scrap{};
    for (int quiet = 0; quiet < 20;) {
      if (read(ends[0], scrap.data(), scrap.size()) <= 0) {
        ++quiet;
        usleep(10000);
      }
    }
    close(ends[0]);
    close(ends[1]);
  }
  ~BlockedStderr() { Release(); }

 private:
  int saved;
  std::array<int, 2> ends{};
};

struct Query {
  bool applied = false;
  double milliseconds = 0;
  std::uint16_t replyPort = 0;  // the port the query named
};

// Types the device's address, clicks "查询", has the device answer, and waits for "查询完成".
Query QueryOnce(AppWindow& ui, FakeDevice& device) {
  TypeInto(ui.deviceIps, QString::fromStdString(device.Address()));
  const auto clicked = Clock::now();
  const auto request = ui.QueryReceivedBy(device);
  device.Answer(request, WriteMessage(emulator::DeviceTable().QueryAnswer()));
  Query query;
  query.replyPort = request.ReplyPort();
  query.applied = WaitFor([&] { return ui.msgLabel->text() == QStringLiteral("查询完成") && ui.netName->count() == 4; },
                          std::chrono::seconds(3));
  query.milliseconds = Milliseconds(Clock::now() - clicked);
  return query;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  constexpr int kStrays = 3000;
  AppWindow ui;
  FakeDevice device;
  const Query free = QueryOnce(ui, device);

  BlockedStderr blocked;
  for (int i = 0; i < kStrays; ++i) {
    const std::string stray = "stray " + std::to_string(i);
    SendDatagram("127.0.0.1", "127.0.0.1", *ui.app.DiscoveryPort(), stray);
    SendDatagram("127.0.0.1", "127.0.0.1", free.replyPort, stray);
  }
  ui.Announce("not an address!");
  const Query query = QueryOnce(ui, device);
  blocked.Release();

  std::printf("a query answered while standard error is a full pipe nobody reads, after %d stray datagrams\n", kStrays);
  std::printf("at the discovery port and at the port of a query before, and an announcement that is no address\n");
  std::printf("  with standard error free:    %s after %.1f ms\n", free.applied ? "applied" : "NOT applied", free.milliseconds);
  std::printf("  with standard error blocked: %s after %.1f ms   target: applied, within 100 ms\n",
              query.applied ? "applied" : "NOT applied", query.milliseconds);
  return 0;
}
