#pragma once

#include "app/ModeNames.h"
#include "app/Obrindel.h"
#include "app/QtMessageRoute.h"
#include "engine/Reporter.h"
#include "emulator/DeviceMessages.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/Gui.h"
#include "tests/support/Pipe.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace obrindel::testing {

// What the tests' devices send.
using emulator::ConfigAnswer;
using emulator::DiscoveryAnswer;
using emulator::PortEntry;
using emulator::QueryAnswer;

// The application started as a user starts it, its window shown and active, with its controls at
// hand. Its standard error and output are pipes that the test reads, unless it is given others.
struct AppWindow {
  // How long a search holds the window here: far less than the program's second, which the tests
  // of the search itself keep, so that the many tests that only pass through a search wait little.
  static constexpr std::chrono::milliseconds kSearchPeriod{100};

  // -1: the test's own pipe.
  explicit AppWindow(int reportFd = -1, int printFd = -1, std::chrono::milliseconds searchPeriod = kSearchPeriod);
  // With a search that holds the window for `searchPeriod`: WindowModel::kSearchPeriod, the
  // program's own, for a test of that period or of what happens while it lasts.
  explicit AppWindow(std::chrono::milliseconds searchPeriod) : AppWindow(-1, -1, searchPeriod) {}

  // Presses "查询" and returns the query that `device` receives.
  FakeDevice::Request QueryReceivedBy(FakeDevice& device);
  // Presses "查询" and has `device` answer the query it gets with `answer`, sent from `source`
  // (default: the device's own address).
  void QueryAnsweredBy(FakeDevice& device, const std::string& answer, const std::string& source = {});
  // Types `device`'s address into the device field, presses "查询" and answers with `answer`;
  // waits for "查询完成" (in the window's language), which a good answer shows.
  void QueryFilledBy(FakeDevice& device, const nlohmann::ordered_json& answer);
  // Presses "查找", has each of `addresses` answer from 127.0.0.1 and waits for the window to unlock
  // and list each of them.
  void SearchAnsweredBy(const QStringList& addresses);
  // The whole use up to the ports: presses "查找", waits until `address` alone is listed and the
  // search is over, picks it from the list, presses "查询" and waits for "查询完成".
  void FindAndQuery(const QString& address);
  // Sends the discovery listener, from 127.0.0.1, an answer announcing `address`.
  void Announce(const std::string& address);

  // The exact bytes a device receives when this window asks for its ports, the answer to come to
  // `replyPort`: the port of the socket the request came from, which is the request's own.
  static std::string QueryRequest(std::uint16_t replyPort);
  // The exact bytes a device receives when this window configures one port: `port` is that
  // port's object, written out as the device should see it.
  static std::string ConfigurationRequest(const std::string& port, std::uint16_t replyPort);

  // What `action` makes the program write on standard error or output, once written.
  std::string StderrOf(const std::function<void()>& action);
  std::string StdoutOf(const std::function<void()>& action);
  // Runs `action` and waits until what it made the program write is written.
  void WrittenAfter(const std::function<void()>& action);
  // Lets the window work until a report naming `what` has been written since StderrOf began (or
  // since the window started); false when none comes within a few seconds.
  bool ReportAppears(const std::string& what);

  bool StatusBecomes(const QString& text);
  // Whether the status line shows `text` in that size, colour and alignment.
  ::testing::AssertionResult StatusShows(const QString& text, int pointSize, const char* colour,
                                         Qt::Alignment alignment) const;
  QStringList ListOf(QComboBox* field) const;

  Pipe errors;
  Pipe output;
  std::string errorsSeen;  // what was read from `errors` since StderrOf began
  // As the program's entry point makes them: the reports first, and Qt's messages routed there.
  Reporter reports;
  QtMessageRoute qtMessages{reports};
  Obrindel app;
  QWidget* window;
  QComboBox* deviceIps = Find<QComboBox>(window, "deviceIps");
  QPushButton* dfBt = Find<QPushButton>(window, "dfBt");
  QComboBox* netName = Find<QComboBox>(window, "netName");
  QComboBox* netMode = Find<QComboBox>(window, "netMode");
  QRadioButton* checksumOn = Find<QRadioButton>(window, "hardwareCheckSumOpen");
  QRadioButton* checksumOff = Find<QRadioButton>(window, "hardwareCheckSumClose");
  QPushButton* queryBtn = Find<QPushButton>(window, "queryBtn");
  QPushButton* setBtn = Find<QPushButton>(window, "setBtn");
  QLabel* msgLabel = Find<QLabel>(window, "msgLabel");
};

// Whether the search lock holds the window: every one of its thirteen controls is disabled.
bool Locked(QWidget* window);
// Whether the window takes input after a search: every control is enabled, but the checksum
// buttons, which are enabled exactly when the port field shows eth0 or eth1.
bool Unlocked(QWidget* window);

// Closes the window of an application started afresh, in the state that `prepare` leaves it in,
// and checks that the program ends cleanly and at once: Run returns 0, and everything stops.
void ExpectCleanExit(const std::function<void(AppWindow&)>& prepare);

// How many reports of a kind the text holds: each line naming `what` counts one, and a count
// line "obrindel: <kind>: <n> more" counts n.
long ReportsOf(const std::string& stderrText, const std::string& kind, const std::string& what);
// How many reports the text holds in all: a line each, and each count line as many as it counts.
long AllReports(const std::string& stderrText);

}  // namespace obrindel::testing
