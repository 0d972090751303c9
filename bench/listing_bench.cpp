// The device list at its largest: resident memory after a flood of distinct announcements of the
// longest host names a device may announce, and the device drop-down opened while it holds as many
// of them as it can. Prints each figure with its target.
#include "bench/BenchSupport.h"
#include "net/DeviceAddress.h"
#include "net/MessageWriter.h"
#include "tests/support/TestNetwork.h"

#include <QAbstractItemView>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace obrindel;
using namespace obrindel::bench;
using namespace obrindel::testing;

namespace {

constexpr double kAnswersPerSecond = 25000;

// Host name `n`: 253 characters, the most a name may have, in labels of 63, 63, 63 and 61
// letters and digits; the first label holds the number, so that no two are alike.
std::string LongName(long n) {
  char number[16];
  std::snprintf(number, sizeof(number), "d%07ld", n);
  std::string name = number;
  name.resize(63, 'a');
  name += '.' + std::string(63, 'b') + '.' + std::string(63, 'c') + '.' + std::string(61, 'e');
  return name;
}

std::string LongAnswer(long n) { return WriteMessage(DiscoveryAnswer(LongName(n))); }

// Sends announcements `first` to `first` + `count` - 1 to the window's listener at
// kAnswersPerSecond, and lets the window apply what arrived.
void Announce(AppWindow& ui, long first, long count) {
  PacedSender sender(*ui.app.DiscoveryPort(), first, count, kAnswersPerSecond, LongAnswer);
  RunUntil([&] { return sender.Done(); }, std::chrono::minutes(1));
  sender.Wait();
  // What the listener has queued for the window is applied within moments.
  RunUntil([] { return false; }, std::chrono::milliseconds(500));
}

// Fills a fresh window's drop-down with `entries` distinct long names; announcements the kernel
// dropped are made up for by more.
void Fill(AppWindow& ui, int entries) {
  long next = 1000000;
  for (int round = 0; round < 5 && Listed(ui) < entries; ++round) {
    const long missing = entries - Listed(ui);
    Announce(ui, next, missing);
    next += missing;
  }
}

void Memory() {
  constexpr long kAnswers = 200000;
  AppWindow ui;
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  ui.app.Reports().Flush();
  const long before = StatusKiB("VmRSS");
  const std::string reports = ui.StderrOf([&] { Announce(ui, 0, kAnswers); });
  const long after = StatusKiB("VmRSS");
  const long refused = ReportsOf(reports, "discovery answer: device list full", "not listed");
  std::printf("memory: %ld distinct announcements of 253-character host names at %.0f per second\n", kAnswers,
              kAnswersPerSecond);
  std::printf("  devices listed                 %6d           expected: %zu, the list's bound\n", Listed(ui),
              DeviceList::kCapacity);
  std::printf("  refused as the list was full   %6ld           (listed and refused: %ld of %ld reached the window)\n",
              refused, Listed(ui) + refused, kAnswers);
  std::printf("  resident memory before         %9.1f MiB\n", before / 1024.0);
  std::printf("  resident memory after          %9.1f MiB     (peak %.1f MiB)\n", after / 1024.0,
              StatusKiB("VmHWM") / 1024.0);
  std::printf("  growth                         %9.1f MiB     target: bounded, under 150 MiB\n", (after - before) / 1024.0);
}

// Notes when the list view's viewport has painted, once the paint is over.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* viewport) { viewport->installEventFilter(this); }
  std::optional<Clock::time_point> painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      QMetaObject::invokeMethod(this, [this] { painted = Clock::now(); }, Qt::QueuedConnection);
    }
    return false;
  }
};

struct Opening {
  double milliseconds = -1;  // -1: not shown and painted within 5 s
  double inShowPopup = 0;    // of them, in the call that opens it
  double longestStall = 0;
};

void PrintOpening(const char* what, const Opening& opening) {
  if (opening.milliseconds < 0) {
    std::printf("  %-40s   not shown and painted within 5 s   target: under 100 ms\n", what);
  } else {
    std::printf("  %-40s %9.1f ms     target: under 100 ms   (%.1f ms of it in showPopup)\n", what,
                opening.milliseconds, opening.inShowPopup);
  }
  std::printf("    longest GUI thread stall meanwhile %9.1f ms     target: under 100 ms\n", opening.longestStall);
}

Opening OpenList(AppWindow& ui, StallMonitor& stalls) {
  QAbstractItemView* list = ui.deviceIps->view();
  PaintWatch watch(list->viewport());
  RunUntil([] { return false; }, std::chrono::milliseconds(100));
  stalls.Restart();
  const auto start = Clock::now();
  ui.deviceIps->showPopup();
  const auto returned = Clock::now();
  RunUntil([&] { return list->isVisible() && watch.painted; }, std::chrono::seconds(5));
  RunUntil([] { return false; }, std::chrono::milliseconds(50));  // so that a stall after the paint shows too
  Opening opening;
  opening.inShowPopup = Milliseconds(returned - start);
  if (list->isVisible() && watch.painted) opening.milliseconds = Milliseconds(*watch.painted - start);
  opening.longestStall = stalls.LongestMs();
  return opening;
}

void DropDownAtItsLargest() {
  AppWindow ui;
  Fill(ui, static_cast<int>(DeviceList::kCapacity) - 1);
  const int filled = Listed(ui);
  StallMonitor stalls;
  const Opening first = OpenList(ui, stalls);

  // One more answer while the list is open: the one that fills it.
  std::optional<Clock::time_point> listedAt;
  QObject::connect(ui.deviceIps->model(), &QAbstractItemModel::rowsInserted, ui.deviceIps,
                   [&] { listedAt = Clock::now(); });
  RunUntil([] { return false; }, std::chrono::milliseconds(100));
  stalls.Restart();
  const auto sent = Clock::now();
  ui.Announce(LongName(5000000));
  RunUntil([&] { return listedAt.has_value(); }, std::chrono::seconds(5));
  RunUntil([] { return false; }, std::chrono::milliseconds(100));
  const double answerStall = stalls.LongestMs();
  const bool shown = ui.deviceIps->view()->isVisible();
  ui.deviceIps->hidePopup();
  RunUntil([] { return false; }, std::chrono::milliseconds(100));
  const Opening full = OpenList(ui, stalls);
  ui.deviceIps->hidePopup();

  std::printf("device drop-down at its largest: entries of 253 characters, the longest that can be listed\n");
  PrintOpening(("open with " + std::to_string(filled) + " entries, first time").c_str(), first);
  if (listedAt) {
    std::printf("  one new answer while it is open: listed %.1f ms after it was sent, making %d entries; the list %s\n",
                Milliseconds(*listedAt - sent), ui.deviceIps->count(), shown ? "stayed open" : "closed");
  } else {
    std::printf("  one new answer while it is open: not listed within 5 s\n");
  }
  std::printf("    longest GUI thread stall meanwhile %9.1f ms     target: under 100 ms\n", answerStall);
  PrintOpening(("open with " + std::to_string(ui.deviceIps->count()) + " entries, again").c_str(), full);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (LongName(0).size() != 253 || !IsHostName(LongName(0)) || !IsHostName(LongName(9999999))) {
    std::printf("listing bench: the made-up names are not valid host names of 253 characters\n");
    return EXIT_FAILURE;
  }
  Memory();
  DropDownAtItsLargest();
  return 0;
}
