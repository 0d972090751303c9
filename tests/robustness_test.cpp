// The program under a flood of hostile datagrams, and closing the window in every state.
#include "net/MessageWriter.h"
#include "tests/support/AppWindow.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestNetwork.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace obrindel::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers hold freed memory back on purpose (and find leaks themselves).
constexpr bool kResidentMemoryTellsLeaks = false;
#else
constexpr bool kResidentMemoryTellsLeaks = true;
#endif

// Waits, for a few seconds at most, until the program has taken all that waits for it at `ports`,
// so that a sender between bursts outpaces no build on no machine and the kernel drops nothing.
void AwaitDrained(std::initializer_list<std::uint16_t> ports) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto queued = [&] {
    long bytes = 0;
    for (const std::uint16_t port : ports) bytes += ReceiveQueueBytes(port);
    return bytes;
  };
  while (queued() > 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Sends `count` datagrams of mixed garbage, and some well-formed ones, at both of the program's
// ports, from the device's address and from another, at `perSecond` at most, and never faster
// than the program drains them, so that the kernel drops none of the good answers sent in between
// for want of buffer room (what a receiver loses when it is outpaced is measured by the benchmarks).
class Flood {
 public:
  Flood(std::uint16_t discoveryPort, std::uint16_t replyPort, int count, int perSecond = 20000)
      : sender([=, this] {
          const std::string kinds[] = {
              "not json",
              "{\"ipAddr\": \"10.0.0.\xff\"}",
              std::string(1500, '{'),
              R"({"ipAddr": null})",
              R"({"ipAddr": "10.66.0.1"})",
              R"({"method": "GET", "netIfConfig": [{"name": 1}]})",
              R"({"method": "POST", "code": "x"})",
              R"([1, 2, 3])",
          };
          asio::io_context io;
          asio::ip::udp::socket device(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
          asio::ip::udp::socket stranger(io, {asio::ip::make_address_v4("127.0.0.2"), 0});
          const asio::ip::address_v4 host = asio::ip::make_address_v4("127.0.0.1");
          const auto start = std::chrono::steady_clock::now();
          for (int i = 0; i < count && !stop; ++i) {
            if (i % 50 == 0) {
              std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / perSecond));
              AwaitDrained({discoveryPort, replyPort});
            }
            auto& from = i % 3 == 0 ? stranger : device;
            const std::uint16_t port = i % 2 == 0 ? discoveryPort : replyPort;
            std::error_code ignored;
            from.send_to(asio::buffer(kinds[i % std::size(kinds)]), {host, port}, 0, ignored);
          }
          done = true;
        }) {}
  ~Flood() {
    stop = true;
    sender.join();
  }
  bool Done() const { return done; }

 private:
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread sender;
};

TEST(Robustness, AFloodOfGarbageLeavesQueryAndConfigurationWorking) {
  FakeDevice device;
  AppWindow ui;
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  malloc_trim(0);
  const long before = StatusKiB("VmRSS");

  std::string errors;
  errors = ui.StderrOf([&] {
    // The flood goes to both listening ports: the discovery listener's, and the port the query
    // names, from its start to long after its answer.
    const auto query = ui.QueryReceivedBy(device);
    Flood flood(*ui.app.DiscoveryPort(), query.ReplyPort(), 100000);
    device.Answer(query, WriteMessage(QueryAnswer({PortEntry("eth0", 2, true)})));
    EXPECT_TRUE(WaitFor([&] { return ui.msgLabel->text() == QStringLiteral("查询完成"); }, std::chrono::seconds(30)));
    EXPECT_EQ(ui.netName->currentText(), QStringLiteral("eth0"));
    EXPECT_EQ(ui.netMode->currentIndex(), 2);

    Click(ui.setBtn);
    const auto configuration = device.Receive();
    ASSERT_TRUE(configuration.has_value());
    EXPECT_NE(configuration->payload.find(R"("name": "eth0", "mode": 2)"), std::string::npos);
    device.Answer(*configuration, R"({"method": "POST", "code": 200, "msg": "ok"})");
    EXPECT_TRUE(WaitFor([&] { return ui.msgLabel->text() == QStringLiteral("配置成功"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitFor([&] { return flood.Done(); }, std::chrono::seconds(120)));
    QTest::qWait(1000);  // lets everything that came in be applied
  });
  // Seen, every bit of it, and said in a few lines.
  const long seen = AllReports(errors);
  EXPECT_GT(seen, 50000) << "the garbage was not even seen";
  EXPECT_LT(std::count(errors.begin(), errors.end(), '\n'), 200) << "the reports flooded standard error";
  EXPECT_EQ(ui.ListOf(ui.deviceIps), QStringList{"10.66.0.1"});

  malloc_trim(0);
  const long after = StatusKiB("VmRSS");
  if (kResidentMemoryTellsLeaks) {
    EXPECT_LT(after - before, 16 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";
  }
}

TEST(Robustness, ClosingTheWindowEndsTheProgramInEveryState) {
  ExpectCleanExit([](AppWindow&) {});
  ExpectCleanExit([](AppWindow& ui) { Click(ui.dfBt); });
  {
    FakeDevice silent;  // takes the request and never answers
    ExpectCleanExit([](AppWindow& ui) {
      TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
      Click(ui.queryBtn);
    });
  }
  std::unique_ptr<Flood> flood;
  FakeDevice silent;
  ::testing::internal::CaptureStderr();
  ExpectCleanExit([&](AppWindow& ui) {
    TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
    flood = std::make_unique<Flood>(*ui.app.DiscoveryPort(), ui.QueryReceivedBy(silent).ReplyPort(), 1000000);
    QTest::qWait(200);
  });
  flood.reset();
  ::testing::internal::GetCapturedStderr();
}

// The window's thread is busy while more answers arrive than may wait for it: those beyond the
// bound are dropped, and the reports count every one of them. The sender lets the listener empty
// the kernel's buffer between bursts, so that every answer reaches the program however slow the
// machine, and the count is exact.
TEST(Robustness, AnswersBeyondTheBoundAreDroppedAndEachIsCounted) {
  constexpr std::uint32_t kSent = Obrindel::kDiscoveryBacklog + 4464;
  constexpr std::uint32_t kBurst = 64;
  AppWindow ui;
  const long kernelDropsBefore = ReceiveBufferDrops();
  const std::string errors = ui.StderrOf([&] {
    std::thread sender([port = *ui.app.DiscoveryPort()] {
      asio::io_context io;
      asio::ip::udp::socket socket(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
      for (std::uint32_t i = 0; i < kSent; ++i) {
        if (i % kBurst == 0) AwaitDrained({port});
        const std::string answer = WriteMessage(DiscoveryAnswer(asio::ip::address_v4(0x0b000000 + i).to_string()));
        socket.send_to(asio::buffer(answer), asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
      }
    });
    sender.join();  // all the while the window's thread takes nothing
    QThread::msleep(200);
    ASSERT_TRUE(WaitFor([&] { return ui.deviceIps->count() == static_cast<int>(Obrindel::kDiscoveryBacklog); },
                        std::chrono::seconds(30)));
  });
  const long lostByKernel = ReceiveBufferDrops() - kernelDropsBefore;
  long reported = 0;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    long count = 0;
    if (std::sscanf(line.c_str(), "obrindel: discovery answers: %ld dropped: the window is behind", &count) == 1 ||
        std::sscanf(line.c_str(), "obrindel: discovery answer: the window is behind: %ld more", &count) == 1) {
      reported += count;
    }
  }
  EXPECT_EQ(reported + lostByKernel, static_cast<long>(kSent - Obrindel::kDiscoveryBacklog)) << errors;
  EXPECT_GT(reported, 0) << errors;
}

// Points standard error (and output) somewhere else while it lives.
class RedirectedStream {
 public:
  RedirectedStream(int stream, int to) : stream(stream), saved(dup(stream)) { dup2(to, stream); }
  ~RedirectedStream() {
    dup2(saved, stream);
    close(saved);
  }

 private:
  int stream;
  int saved;
};

// Queries `device` with stray datagrams from a stranger at both ports, the discovery listener's
// and the one the query names, and one announcement that is no address, before it answers.
void QueryFilledAmidStrays(AppWindow& ui, FakeDevice& device, int count, const nlohmann::ordered_json& answer) {
  TypeInto(ui.deviceIps, QString::fromStdString(device.Address()));
  const auto query = ui.QueryReceivedBy(device);
  for (int i = 0; i < count; ++i) {
    SendDatagram("127.0.0.2", "127.0.0.1", i % 2 == 0 ? *ui.app.DiscoveryPort() : query.ReplyPort(), "stray " + std::to_string(i));
  }
  ui.Announce("10.66.0.9\u202e");
  device.Answer(query, WriteMessage(answer));
  if (!ui.StatusBecomes(QStringLiteral("查询完成"))) throw std::runtime_error("the query answer was not shown");
}

// Nobody reads standard error (a pipe left full, or a terminal paused with Ctrl-S): reports wait
// or are dropped, the work goes on, and the window still closes.
TEST(Robustness, AStreamNobodyReadsHoldsUpNeitherTheAnswerNorTheEnd) {
  int unread[2];
  ASSERT_EQ(pipe2(unread, O_CLOEXEC | O_NONBLOCK), 0);
  while (write(unread[1], std::string(4096, 'x').data(), 4096) > 0) {
  }
  fcntl(unread[1], F_SETFL, 0);  // full, and a write would wait
  FakeDevice device;
  int status = -1;
  {
    const RedirectedStream errors(STDERR_FILENO, unread[1]);
    auto ui = std::make_unique<AppWindow>(STDERR_FILENO, STDOUT_FILENO);
    QueryFilledAmidStrays(*ui, device, 3000, QueryAnswer({PortEntry("eth1", 2, true)}));
    EXPECT_EQ(ui->netName->currentText(), QStringLiteral("eth1"));
    PickFromList(ui->netName, 0);  // Qt's own warnings on this platform cannot wait either
    QTimer::singleShot(0, ui->window, [&] { ui->window->close(); });
    status = ui->app.Run();
    QElapsedTimer teardown;
    teardown.start();
    ui.reset();
    EXPECT_LT(teardown.elapsed(), 3000);
  }
  EXPECT_EQ(status, 0);
  close(unread[0]);
  close(unread[1]);
}

// The reader of standard error and output has gone: writing to them fails, and that is all.
TEST(Robustness, AStreamWhoseReaderHasGoneDoesNotEndTheProgram) {
  int gone[2];
  ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
  close(gone[0]);
  FakeDevice device;
  {
    const RedirectedStream errors(STDERR_FILENO, gone[1]);
    const RedirectedStream output(STDOUT_FILENO, gone[1]);
    AppWindow ui(STDERR_FILENO, STDOUT_FILENO);
    QueryFilledAmidStrays(ui, device, 100, QueryAnswer({PortEntry("eth0", 1, true)}));
    PickFromList(ui.netName, 0);
    ui.app.Reports().Flush();
    EXPECT_EQ(ui.netMode->currentText(), ModeName(1));
  }
  close(gone[1]);
}

}  // namespace
}  // namespace obrindel::testing
