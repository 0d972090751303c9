// Reports and diagnostic lines: escaped for a terminal, coalesced, and never able to hold up the
// program, whatever the stream behind them does.
#include "app/Reporter.h"
#include "app/EscapedText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace obrindel {
namespace {

// A pipe standing in for standard error or output.
class Pipe {
 public:
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  int WriteEnd() const { return ends[1]; }

  // Fills the pipe, so that the next write would have to wait for a reader.
  void Fill() {
    SetNonBlocking(ends[1], true);
    const std::string block(4096, 'f');
    while (write(ends[1], block.data(), block.size()) > 0) {
    }
    SetNonBlocking(ends[1], false);
  }

  // Everything in the pipe now, without the filling.
  std::string Drain() {
    SetNonBlocking(ends[0], true);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    SetNonBlocking(ends[0], false);
    return text.substr(std::min(text.find_first_not_of('f'), text.size()));
  }

  void CloseReader() {
    close(ends[0]);
    ends[0] = -1;
  }

 private:
  static void SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
  }

  int ends[2] = {-1, -1};
};

struct EscapeCase {
  const char* name;
  std::string text;
  std::string shown;
};

TEST(EscapedText, EscapesWhatCouldChangeWhatIsShown) {
  const EscapeCase cases[] = {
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

TEST(Reporter, RepeatsOfAKindBecomeOneCountAndOtherKindsStillShow) {
  Pipe errors;
  Pipe output;
  Reporter reports(errors.WriteEnd(), output.WriteEnd());
  int textsMade = 0;
  for (int i = 0; i < 1000; ++i) {
    reports.Report("answer: not from the device last asked", [&] {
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
            "obrindel: answer: not from the device last asked: 999 more\n");
  EXPECT_EQ(textsMade, 1) << "texts were made for reports that were only counted";
  EXPECT_EQ(output.Drain(), "select device\n");
}

TEST(Reporter, EscapesAndShortensEveryLine) {
  Pipe errors;
  Pipe output;
  Reporter reports(errors.WriteEnd(), output.WriteEnd());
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

TEST(Reporter, AFullStreamHoldsUpNoCallerAndItsLossIsReported) {
  Pipe errors;
  Pipe output;
  Reporter reports(errors.WriteEnd(), output.WriteEnd());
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

TEST(Reporter, AStreamWhoseReaderHasGoneCostsOnlyItsLines) {
  Pipe errors;
  Pipe output;
  {
    Reporter reports(errors.WriteEnd(), output.WriteEnd());
    output.CloseReader();
    for (int i = 0; i < 100; ++i) reports.Print("line " + std::to_string(i));
    reports.Flush();
    reports.Report("kind", "still here");
    reports.Flush();
  }
  // Still running: a broken pipe did not end the process.
  EXPECT_EQ(errors.Drain(),
            "obrindel: still here\n"
            "obrindel: 100 lines were not written to standard output: it was full or closed\n");
}

}  // namespace
}  // namespace obrindel
