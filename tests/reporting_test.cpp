// Reports and diagnostic lines: escaped for a terminal, coalesced, and never able to hold up the
// program, whatever the stream behind them does.
#include "app/QtMessageRoute.h"
#include "engine/Reporter.h"
#include "net/EscapedText.h"
#include "tests/support/Pipe.h"

#include <QChar>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace obrindel {
namespace {

using testing::Pipe;

struct ShownCase {
  const char* name;
  std::string text;
  std::string shown;
};

TEST(EscapedText, EscapesWhatCouldChangeWhatIsShown) {
  const ShownCase cases[] = {
      {"plain report", "answer from 10.0.0.1:7101: dropped", "answer from 10.0.0.1:7101: dropped"},
      {"Chinese stays readable", "配置失败 : 端口忙", "配置失败 : 端口忙"},
      {"tab and line break", "a\tb\nc", "a\\u{0009}b\\u{000a}c"},
      {"escape sequence", "\x1b[2Jgone", "\\u{001b}[2Jgone"},
      {"delete", "a\x7f", "a\\u{007f}"},
      {"C1 control introducer, encoded", "\xc2\x9b" "31m", "\\u{009b}31m"},
      {"C1 control byte, raw", "\x9b" "31m", "\\x9b31m"},
      {"right-to-left override", "10.0.0.9\u202e", "10.0.0.9\\u{202e}"},
      {"isolates", "\u2066x\u2069", "\\u{2066}x\\u{2069}"},
      {"zero-width space", "\u200b10.0.0.9", "\\u{200b}10.0.0.9"},
      {"byte order mark", "\ufeffx", "\\u{feff}x"},
      {"line separator", "a\u2028b", "a\\u{2028}b"},
      {"not UTF-8", "a\xff\xfe" "b", "a\\xff\\xfeb"},
      {"cut-off sequence", "a\xe7\xbd", "a\\xe7\\xbd"},
  };
  for (const auto& [name, text, shown] : cases) EXPECT_EQ(EscapeControls(text), shown) << name;
}

// The escapes follow the character data that the toolkit has, control, format and separator
// characters all through Unicode, without the toolkit in the programs that use them.
TEST(EscapedText, EscapesExactlyTheControlFormatAndSeparatorCharacters) {
  int differences = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    const QChar::Category category = QChar::category(c);
    const bool unsafe = category == QChar::Other_Control || category == QChar::Other_Format ||
                        category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
    if (IsUnsafeToShow(c) != unsafe && ++differences <= 10) ADD_FAILURE() << std::hex << "U+" << unsigned(c);
  }
  EXPECT_EQ(differences, 0);
}

// A reporter for "obrindel" whose standard error and output are pipes the test reads. A flush gives
// up on a full pipe after half a second, not the program's three: a pipe here is read at once or
// not at all.
struct ReporterOnPipes : ::testing::Test {
  Pipe errors;
  Pipe output;
  Reporter reports{"obrindel", errors.WriteEnd(), output.WriteEnd(), std::chrono::milliseconds(500)};
};

TEST_F(ReporterOnPipes, RepeatsOfAKindBecomeOneCountAndOtherKindsStillShow) {
  int textsMade = 0;
  for (int i = 0; i < 1000; ++i) {
    reports.Report("answer: no request waits for it", [&] {
      ++textsMade;
      return "answer from 10.0.0." + std::to_string(i) + ":7101: dropped";
    });
    if (i == 500) reports.Report("answer: failed", "answer from 10.0.0.1:7101: port mode 7 is not a known mode");
  }
  reports.Print("select device");
  reports.Flush();
  EXPECT_EQ(errors.Drain(),
            "obrindel: answer from 10.0.0.0:7101: dropped\n"
            "obrindel: answer from 10.0.0.1:7101: port mode 7 is not a known mode\n"
            "obrindel: answer: no request waits for it: 999 more\n");
  EXPECT_EQ(textsMade, 1) << "texts were made for reports that were only counted";
  EXPECT_EQ(output.Drain(), "select device\n");
}

// More different failures at once than are kept apart: those beyond are counted, and said to be
// so, not taken for a stream that was full.
TEST_F(ReporterOnPipes, ReportsBeyondTheKindsKeptApartAreCountedForWhatTheyAre) {
  for (int i = 0; i < 300; ++i) {
    reports.Report("answer from 10.0.0." + std::to_string(i) + ": late", "answer from 10.0.0." + std::to_string(i) + ": late");
  }
  reports.Flush();
  const std::string written = errors.Drain();
  // Said as soon as it is so: in one notice, or in several as the reports come.
  long notWritten = 0;
  const std::regex notice("obrindel: ([0-9]+) reports were not written: more than 256 different failures came within a second\n");
  for (auto match = std::sregex_iterator(written.begin(), written.end(), notice); match != std::sregex_iterator(); ++match) {
    notWritten += std::stol((*match)[1]);
  }
  EXPECT_EQ(notWritten, 44) << written;
  EXPECT_EQ(written.find("standard error was full"), std::string::npos) << written;
}

// On a terminal, the progress line is drawn in place, cleared before each report and drawn again
// after it.
TEST_F(ReporterOnPipes, AProgressLineMakesRoomForEachReport) {
  reports.ShowProgress("obrindelctl: 1/3 done");
  reports.Flush();
  reports.Report("failed", "10.0.0.1: no answer");
  reports.Flush();
  reports.ShowProgress("");
  reports.Flush();
  EXPECT_EQ(errors.Drain(),
            "\r\033[Kobrindelctl: 1/3 done"
            "\r\033[Kobrindel: 10.0.0.1: no answer\n"
            "\r\033[Kobrindelctl: 1/3 done"
            "\r\033[K");
}

TEST_F(ReporterOnPipes, EscapesAndShortensEveryLine) {
  reports.Report("discovery answer: not an address", "\"10.0.0.9\u202e\x1b[2J\"");
  reports.Report("answer: not a message", std::string(5000, 'x'));
  reports.Print("----post res: {\"msg\":\"\xc2\x9b\"}");
  reports.Flush();
  const std::string written = errors.Drain();
  EXPECT_TRUE(written.starts_with("obrindel: \"10.0.0.9\\u{202e}\\u{001b}[2J\"\n")) << written;
  const std::string longLine = written.substr(written.find('\n') + 1);
  EXPECT_EQ(longLine, "obrindel: " + std::string(Reporter::kLineLimit - 10, 'x') + "...\n");
  EXPECT_EQ(output.Drain(), "----post res: {\"msg\":\"\\u{009b}\"}\n");
}

TEST_F(ReporterOnPipes, AFullStreamHoldsUpNoCallerAndItsLossIsReported) {
  errors.Fill();
  output.Fill();
  // Were a call to wait for the stream, this would never finish.
  for (int i = 0; i < 5000; ++i) {
    reports.Report("kind " + std::to_string(i % 50), "report " + std::to_string(i));
    reports.Print("line " + std::to_string(i));
  }
  reports.Flush();

  // The streams take lines again: what waited is written, and then how much was lost.
  std::string written = errors.Drain();
  std::string printed = output.Drain();
  reports.Report("kind after", "after");
  reports.Flush();
  written += errors.Drain();
  printed += output.Drain();
  EXPECT_NE(written.find("obrindel: report 0\n"), std::string::npos) << written;
  EXPECT_NE(written.find("obrindel: after\n"), std::string::npos) << written;
  EXPECT_NE(printed.find("line 0\n"), std::string::npos);
  EXPECT_NE(written.find(" lines were not written to standard output: it was full or closed\n"), std::string::npos) << written;
  EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), static_cast<long>(Reporter::kQueueLimit) + 1)
      << "the waiting lines were not bounded";
}

// A terminal that nobody reads, as one is while its output is paused with Ctrl-S, on a
// non-blocking descriptor: it takes part of a line, and then nothing, until it is read again.
class UnreadTerminal {
 public:
  UnreadTerminal() : screen(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (screen < 0 || grantpt(screen) != 0 || unlockpt(screen) != 0) throw std::runtime_error("no terminal");
    program = open(ptsname(screen), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (program < 0) throw std::runtime_error("no terminal");
  }
  ~UnreadTerminal() {
    close(program);
    close(screen);
  }
  int ProgramEnd() const { return program; }

 private:
  int screen;
  int program = -1;
};

double ProcessorMilliseconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
}

// A stream that takes part of a line and then nothing is waited on, not written to in a loop.
TEST(Reporter, AStreamThatTakesNothingCostsNoBusyLoop) {
  UnreadTerminal terminal;
  Pipe output;
  Reporter reports("obrindel", terminal.ProgramEnd(), output.WriteEnd());
  for (int i = 0; i < 100; ++i) reports.Report("kind " + std::to_string(i), std::string(400, 'x'));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the terminal fills
  const double before = ProcessorMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(ProcessorMilliseconds() - before, 100.0) << "milliseconds of processor time spent while the stream took nothing";
}

TEST_F(ReporterOnPipes, AStreamWhoseReaderHasGoneCostsOnlyItsLines) {
  output.CloseReader();
  for (int i = 0; i < 100; ++i) reports.Print("line " + std::to_string(i));
  reports.Flush();
  reports.Report("kind", "still here");
  reports.Flush();
  reports.Flush();  // the loss notice joins the queue after the line that made room for it
  // Still running: a broken pipe did not end the process.
  EXPECT_EQ(errors.Drain(),
            "obrindel: still here\n"
            "obrindel: 100 lines were not written to standard output: it was full or closed\n");
}

// The toolkit's message handler may pass a line on from one of its threads while the program ends.
TEST(Reporter, ARelayerOutlivesItsReporter) {
  Pipe errors;
  Pipe output;
  Reporter::RelayFunction relay;
  {
    Reporter reports("obrindelctl", errors.WriteEnd(), output.WriteEnd());
    relay = reports.Relayer();
    relay("qt: warning", "qt: warning: a line");
    reports.Report("a kind", "a report");
  }
  relay("qt: warning after", "qt: warning: after the end");
  EXPECT_EQ(errors.Drain(), "qt: warning: a line\nobrindelctl: a report\n");
}

// Qt passes on its messages from whichever of its threads has one, also while the program ends and
// the route and the reporter behind it go away; under the sanitizers this shows any race.
TEST(QtMessageRoute, QtsThreadsMayPassMessagesWhileTheRouteGoes) {
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  std::atomic<bool> stop = false;
  std::thread toolkitThread([&] {
    while (!stop) qWarning("a warning from another of the toolkit's threads");
  });
  for (int i = 0; i < 100; ++i) {
    Pipe errors;
    Pipe output;
    Reporter reports("obrindel", errors.WriteEnd(), output.WriteEnd());
    const QtMessageRoute route(reports);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  toolkitThread.join();
  qInstallMessageHandler(before);
}

}  // namespace
}  // namespace obrindel
