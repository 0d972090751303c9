/*
 * Drives the application's real window as a user would and plays the devices at the far end of the
 * network. A click makes the program send a datagram, a FakeDevice or Announce answers it, and
 * WaitFor then runs the event loop until the window shows the result. The steps that must succeed
 * throw when it doesn't come in time, while the checks return a result for the test to judge.
 * Reports and printed text are collected from the pipes and counted by the functions at the end.
 */
#include "tests/support/AppWindow.h"

#include "net/MessageWriter.h"
#include "tests/support/TestNetwork.h"
#include "ui/StatusTexts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <memory>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace obrindel::testing {

// A negative descriptor selects the write end of the window's own pipe, so the pipes are declared
// before `reports`. The controls are looked up in `window` by their member initializers, all
// before this body runs.
AppWindow::AppWindow(int reportFd, int printFd, std::chrono::milliseconds searchPeriod)
    : reports("obrindel", reportFd >= 0 ? reportFd : errors.WriteEnd(), printFd >= 0 ? printFd : output.WriteEnd()),
      app(reports, searchPeriod),
      window(app.Window()) {
  window->show();
  QApplication::setActiveWindow(window);
  // Typed keys go to whatever has the focus, which needs an active window.
  if (!QTest::qWaitForWindowActive(window)) throw std::runtime_error("the window was not shown");
}

FakeDevice::Request AppWindow::QueryReceivedBy(FakeDevice& device) {
  Click(queryBtn);
  const auto query = device.Receive();
  if (!query) throw std::runtime_error("no query reached " + device.Address());
  return *query;
}

void AppWindow::QueryAnsweredBy(FakeDevice& device, const std::string& answer, const std::string& source) {
  // The answer is built from the received query, because that carries the sender's address and the
  // reply port.
  device.Answer(QueryReceivedBy(device), answer, source);
}

void AppWindow::QueryFilledBy(FakeDevice& device, const nlohmann::ordered_json& answer) {
  TypeInto(deviceIps, QString::fromStdString(device.Address()));
  QueryAnsweredBy(device, WriteMessage(answer));
  if (!StatusBecomes(TextOf(kQueryDone))) throw std::runtime_error("the query answer was not shown");
}

void AppWindow::SearchAnsweredBy(const QStringList& addresses) {
  Click(dfBt);
  for (const QString& address : addresses) {
    Announce(address.toStdString());
  }
  if (!WaitFor([&] { return Unlocked(window); })) throw std::runtime_error("the window stayed locked");
  // An answer may come after a short search's end; it is still listed.
  const auto listed = [&] {
    // Other entries and the order don't matter here, and with no addresses the condition holds at
    // once.
    const QStringList entries = ListOf(deviceIps);
    return std::all_of(addresses.begin(), addresses.end(), [&](const QString& address) { return entries.contains(address); });
  };
  if (!WaitFor(listed)) throw std::runtime_error("an answer to the search was not listed");
}

void AppWindow::FindAndQuery(const QString& address) {
  Click(dfBt);
  // The list must equal this one address, so a further entry fails the wait and row 0 below is
  // surely the device.
  if (!WaitFor([&] { return ListOf(deviceIps) == QStringList{address}; })) throw std::runtime_error("the device was not found");
  // A running search keeps the controls disabled, so picking has to wait for its end.
  if (!StatusBecomes(TextOf(kSearchDone))) throw std::runtime_error("the search did not end");
  PickFromList(deviceIps, 0);
  Click(queryBtn);
  if (!StatusBecomes(TextOf(kQueryDone))) throw std::runtime_error("the query answer was not shown");
}

std::string AppWindow::QueryRequest(std::uint16_t replyPort) {
  // For port 40001 this gives {"method": "GET", "port": 40001}, spaces included, since tests
  // compare bytes.
  return R"({"method": "GET", "port": )" + std::to_string(replyPort) + "}";
}

std::string AppWindow::ConfigurationRequest(const std::string& port, std::uint16_t replyPort) {
  return R"({"netIfConfig": [)" + port + R"(], "method": "POST", "port": )" + std::to_string(replyPort) + "}";
}

void AppWindow::Announce(const std::string& address) {
  // The announced address stands only in the message, so devices can be listed whose addresses
  // this machine doesn't have.
  SendDatagram("127.0.0.1", "127.0.0.1", *app.DiscoveryPort(), WriteMessage(DiscoveryAnswer(address)));
}

std::string AppWindow::StderrOf(const std::function<void()>& action) {
  // What earlier steps wrote is flushed and thrown away first, so that the result holds only what
  // `action` caused.
  app.Reports().Flush();
  errors.Drain();
  errorsSeen.clear();
  WrittenAfter(action);
  // Appended, not assigned: if `action` called ReportAppears, part of the text has already left
  // the pipe and is in `errorsSeen`.
  return errorsSeen += errors.Drain();
}

std::string AppWindow::StdoutOf(const std::function<void()>& action) {
  app.Reports().Flush();
  output.Drain();
  WrittenAfter(action);
  return output.Drain();
}

bool AppWindow::ReportAppears(const std::string& what) {
  return WaitFor([&] {
    // Each look adds to the text so far, so a report that arrives in two reads is still found.
    errorsSeen += errors.Drain();
    return errorsSeen.find(what) != std::string::npos;
  });
}

void AppWindow::WrittenAfter(const std::function<void()>& action) {
  action();
  app.Reports().Flush();
}

bool AppWindow::StatusBecomes(const QString& text) {
  return WaitFor([&] { return msgLabel->text() == text; });
}

::testing::AssertionResult AppWindow::StatusShows(const QString& text, int pointSize, const char* colour,
                                                  Qt::Alignment alignment) const {
  // Reads the label as it is now, without waiting; a test that expects a change waits with
  // StatusBecomes first.
  const QString shown = msgLabel->text();
  const int size = msgLabel->font().pointSize();
  const QColor shownColour = msgLabel->palette().color(QPalette::WindowText);
  if (shown == text && size == pointSize && shownColour == QColor(QString::fromLatin1(colour)) &&
      msgLabel->alignment() == alignment) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the status line shows \"" << shown.toStdString() << "\" at " << size << " pt in "
                                       << shownColour.name().toStdString() << ", aligned 0x" << std::hex
                                       << int(msgLabel->alignment()) << "; expected \"" << text.toStdString() << "\" at "
                                       << pointSize << " pt in " << colour << ", aligned 0x" << int(alignment);
}

QStringList AppWindow::ListOf(QComboBox* field) const {
  QStringList entries;
  // Entries keep their row order, so an index here is also the row for PickFromList.
  for (int i = 0; i < field->count(); ++i) entries << field->itemText(i);
  return entries;
}

bool Locked(QWidget* window) {
  const auto controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // The count matters: without it a window with no controls would pass, as none_of holds for an
  // empty list.
  return controls.size() == 13 && std::none_of(controls.begin(), controls.end(), [](QWidget* c) { return c->isEnabled(); });
}

bool Unlocked(QWidget* window) {
  const auto controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  const QString port = Find<QComboBox>(window, "netName")->currentText();
  const bool checksumOffered = port == QStringLiteral("eth0") || port == QStringLiteral("eth1");
  return controls.size() == 13 && std::all_of(controls.begin(), controls.end(), [&](QWidget* c) {
           const bool checksumButton = qobject_cast<QRadioButton*>(c) != nullptr;
           // Equality checks both ways: with eth2 shown, an enabled checksum button fails just as
           // a disabled push button does.
           return c->isEnabled() == (checksumButton ? checksumOffered : true);
         });
}

void ExpectCleanExit(const std::function<void(AppWindow&)>& prepare) {
  // With the program's own search period, so that a search pressed in `prepare` is still on.
  auto ui = std::make_unique<AppWindow>(WindowModel::kSearchPeriod);
  prepare(*ui);
  QElapsedTimer sinceClose;
  // The timer fires only once Run's event loop is working, so the close happens inside Run.
  QTimer::singleShot(0, ui->window, [&] {
    sinceClose.start();
    ui->window->close();
  });
  EXPECT_EQ(ui->app.Run(), 0);
  // Destroyed while the clock runs, so the limit covers the teardown as well as leaving the loop.
  ui.reset();
  EXPECT_LT(sinceClose.elapsed(), 1000) << "closing waited";
}

namespace {

// The number a count line "obrindel: <kind>: <n> more" gives, or nothing for another line.
std::optional<long> CountIn(const std::string& line, const std::string& kind) {
  const std::string prefix = "obrindel: " + kind + ": ";
  if (!line.starts_with(prefix) || !line.ends_with(" more")) return std::nullopt;
  // For kind "send", "obrindel: send: 12 more" has 23 characters: less 16 of prefix and 5 of "
  // more" leaves "12". In "obrindel: send: more" the two share a space, the length wraps round,
  // and the digit check rejects the resulting "more".
  const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - 5);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stol(number);
}

}  // namespace

long ReportsOf(const std::string& stderrText, const std::string& kind, const std::string& what) {
  long count = 0;
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);) {
    // Count lines are tried first, so one that also contains `what` isn't counted once more. Two
    // lines naming it and a "12 more" give 14.
    if (const auto counted = CountIn(line, kind)) {
      count += *counted;
    } else if (line.find(what) != std::string::npos) {
      ++count;
    }
  }
  return count;
}

long AllReports(const std::string& stderrText) {
  long count = 0;
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);) {
    const auto more = line.rfind(": ");
    // The kind is read from the line itself, between the ten characters of "obrindel: " and the
    // last ": ", so it may contain ": " too.
    const auto counted = more == std::string::npos ? std::nullopt : CountIn(line, line.substr(10, more - 10));
    // A report that is no count line adds 1, and a line without the program's prefix adds 0.
    count += line.starts_with("obrindel: ") ? counted.value_or(1) : 0;
  }
  return count;
}

}  // namespace obrindel::testing
