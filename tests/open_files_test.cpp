// The window under a limit of open files: the sockets of queries nobody answered rest a while, and
// must never take the files that the search, the cards and the next query need.
#include "net/OpenFiles.h"
#include "tests/support/AppWindow.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/PlayedDevice.h"
#include "tests/support/TestNetwork.h"
#include "ui/StatusTexts.h"

#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace obrindel::testing {
namespace {

std::size_t OpenFilesNow() {
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  return open - 1;  // the listing's own
}

// Sets this process's limit of open files until it goes out of scope, as `ulimit -n` does for a
// desktop session.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(std::size_t files) {
    getrlimit(RLIMIT_NOFILE, &saved);
    Set(files);
  }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }

  void Set(std::size_t files) {
    rlimit limit = saved;
    limit.rlim_cur = files;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("the limit of open files cannot be set");
  }

 private:
  rlimit saved{};
};

constexpr std::size_t kRoom = 300;  // files the window may open beyond what the test has open

TEST(OpenFiles, QueriesNobodyAnswersLeaveRoomForTheSearchAndTheNextQuery) {
  TestNetwork network;
  network.AddLan("lan1", "10.66.0.1", "10.66.0.2");
  EmulatorProcess device({}, "lan1");
  // Hears every query, answers none.
  PlayedDevice silent("127.0.0.3", [](int, const FakeDevice::Request&) { return PlayedDevice::Reply{.silent = true}; });
  const std::size_t files = OpenFilesNow() + kRoom;
  const OpenFileLimit limit(files);
  AppWindow ui;

  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.3"));
  // Each query's socket rests a minute once the next query replaces it: more of them than files.
  // Each click waits for its query to arrive: one the next click replaces before it goes out (on
  // a loaded machine) is cancelled unsent, and holds no socket.
  for (std::size_t i = 0; i < kRoom + 100; ++i) {
    Click(ui.queryBtn);
    ASSERT_TRUE(WaitFor([&] { return silent.Requests().size() >= i + 1; })) << silent.Requests().size() << " queries arrived";
  }
  EXPECT_LT(OpenFilesNow(), files) << "the window took every file it may have";

  const std::string errors = ui.StderrOf([&] {
    Click(ui.dfBt);
    ASSERT_TRUE(WaitFor([&] { return ui.ListOf(ui.deviceIps).contains(QStringLiteral("10.66.0.2")); }))
        << ui.ListOf(ui.deviceIps).join(' ').toStdString();
    ASSERT_TRUE(ui.StatusBecomes(TextOf(kSearchDone)));
    PickFromList(ui.deviceIps, static_cast<int>(ui.ListOf(ui.deviceIps).indexOf(QStringLiteral("10.66.0.2"))));
    Click(ui.queryBtn);
    EXPECT_TRUE(ui.StatusBecomes(TextOf(kQueryDone))) << "the device's ports were not shown";
  });
  EXPECT_EQ(errors.find("Too many open files"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("none free"), std::string::npos) << errors;
}

// With no file left at all, a query says so where the user looks, and goes once files are free.
TEST(OpenFiles, AQueryWithNoFileLeftSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour sanitizer built with it tests memory through a pipe of its own, which
  // a process with no file left cannot open: it would take every exception for a bad object.
  GTEST_SKIP() << "the sanitizers need files of their own";
#endif
  FakeDevice device;
  OpenFileLimit limit(OpenFilesNow() + kRoom);
  AppWindow ui;
  TypeInto(ui.deviceIps, QStringLiteral("127.0.0.1"));
  // Every file the limit leaves taken, holes below the highest number too.
  limit.Set(OpenFilesNow() + 16);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  ui.StderrOf([&] {
    Click(ui.queryBtn);
    EXPECT_TRUE(ui.StatusBecomes(QStringLiteral("打开文件过多！")));
    EXPECT_TRUE(ui.ReportAppears("no socket can be opened for the answer")) << ui.errorsSeen;
  });
  EXPECT_TRUE(ui.StatusShows(QStringLiteral("打开文件过多！"), 24, "red", Qt::AlignCenter));
  EXPECT_FALSE(device.Receive(std::chrono::milliseconds(100)).has_value()) << "a query went without a socket for its answer";

  for (const int fd : taken) ::close(fd);
  limit.Set(OpenFilesNow() + kRoom);
  Click(ui.queryBtn);
  EXPECT_TRUE(device.Receive().has_value()) << "the query did not go once files were free";
  EXPECT_EQ(ui.msgLabel->text(), QString()) << "the query cleared the status line";
}

// The descriptors this process's table of open files has room for, as the system says.
std::size_t FileTableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("FDSize:")) return std::stoul(line.substr(7));
  }
  return 0;
}

// Room made in the table of open files at once, within the limit, opening nothing.
TEST(OpenFiles, RoomIsMadeInTheTableWithinTheLimit) {
  const std::size_t open = OpenFilesNow();
  const std::size_t before = FileTableSize();
  OpenFileLimit limit(before + 5000);
  ReserveOpenFiles(before + 3000);
  EXPECT_GE(FileTableSize(), before + 3000);
  EXPECT_EQ(OpenFilesNow(), open);
  const std::size_t grown = FileTableSize();
  limit.Set(grown);
  ReserveOpenFiles(grown * 4);  // no further than the limit, which the table holds already
  EXPECT_EQ(FileTableSize(), grown);
  EXPECT_EQ(OpenFilesNow(), open);
}

}  // namespace
}  // namespace obrindel::testing
