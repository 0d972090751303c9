#pragma once

#include "engine/StandardStreams.h"

#include <chrono>
#include <concepts>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace obrindel {

// A program's voice on standard error (reports of failures) and standard output (diagnostic
// lines or results). Lines are written by a thread of its own, so a slow, blocked or closed stream never holds
// up the window or a receiver: what cannot be written is dropped and counted, and the count is
// reported once the stream takes lines again. Every line is escaped for a terminal first.
//
// Reports come in kinds, texts that name a failure. The first report of a kind is written;
// further ones within a second of the last line of that kind are only counted, and one line
// "<program>: <kind>: <n> more" follows when the second is over. A flood of one failure thus costs
// one line a second, as long as the kinds of what arrives from the network do not vary with the
// datagrams.
class Reporter {
 public:
  static constexpr std::chrono::milliseconds kQuietPeriod{1000};
  static constexpr std::size_t kQueueLimit = 512;  // lines waiting for each stream
  static constexpr std::size_t kLineLimit = 1000;  // bytes of a line, escapes included
  static constexpr std::chrono::milliseconds kFlushWait{3000};

  // Reports start with "<program>: ". Flush() waits `flushWait` at most.
  explicit Reporter(std::string program = "obrindel", int reportFd = kStandardError, int printFd = kStandardOutput,
                    std::chrono::milliseconds flushWait = kFlushWait);
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;
  // Writes what waits, and stops; gives up after a second when the streams take nothing.
  ~Reporter();

  // Reports "<program>: " + makeText() on standard error; makeText() is called only when the line
  // is to be written, so a flood of reports costs no text. Safe from any thread, never blocks.
  template <std::invocable MakeText>
  void Report(std::string_view kind, MakeText&& makeText) {
    if (Admit(kind)) Queue(Stream::kReport, program + ": " + std::string(makeText()));
  }
  void Report(std::string_view kind, std::string_view text) {
    Report(kind, [text] { return text; });
  }
  // A report that stands for `count` failures of its kind (answers dropped together, say), which
  // its count line then counts.
  template <std::invocable MakeText>
  void ReportMany(std::string_view kind, std::uint64_t count, MakeText&& makeText) {
    if (Admit(kind, count)) Queue(Stream::kReport, program + ": " + std::string(makeText()));
  }

  // Passes on another's line (the toolkit's) to standard error as it is, coalesced like a report.
  void Relay(std::string_view kind, const std::string& line);

  // A function that relays as Relay() does, for a caller that may still call it after this
  // reporter is gone (the toolkit's message handler, on the toolkit's threads): the lines it
  // passes then are dropped.
  using RelayFunction = std::function<void(std::string_view kind, const std::string& line)>;
  RelayFunction Relayer() const;

  // Writes `line` on standard output. Safe from any thread, never blocks.
  void Print(std::string_view line) { Queue(Stream::kPrint, std::string(line)); }

  // Shows `text` as the progress line at the foot of standard error, which must be a terminal:
  // drawn in place, cleared before each report and drawn again after it; "" clears it for good.
  // Safe from any thread, never blocks.
  void ShowProgress(std::string text);

  // Waits, `flushWait` at most, until every line queued so far is written or dropped, and writes
  // the counts of held-back reports at once.
  void Flush();

 private:
  enum class Stream { kReport, kPrint };
  struct Shared;

  bool Admit(std::string_view kind, std::uint64_t count = 1);
  void Queue(Stream stream, const std::string& text);
  static void WriteLines(const std::shared_ptr<Shared>& shared);

  const std::string program;
  const std::chrono::milliseconds flushWait;
  std::shared_ptr<Shared> shared;
  std::thread writer;
};

}  // namespace obrindel
