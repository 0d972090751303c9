#include "engine/Reporter.h"

#include "engine/StreamOutput.h"
#include "net/EscapedText.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace obrindel {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kKindLimit = 256;  // kinds held in mind at once
constexpr std::chrono::milliseconds kWriteWait{100};  // how soon the writer sees a line for the other stream
constexpr std::chrono::seconds kStopWait{1};
// Back to the start of the line and clear it: the progress line is redrawn in place.
constexpr std::string_view kClearLine = "\r\033[K";

std::string Escaped(const std::string& text) {
  std::string line = EscapeControls(text);
  if (line.size() > Reporter::kLineLimit) {
    line.resize(Reporter::kLineLimit);
    // Cut at the start of a character, not inside one.
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xc0) == 0x80) line.pop_back();
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xc0) line.pop_back();
    line += "...";
  }
  return line + "\n";
}

}  // namespace

struct Reporter::Shared {
  struct Stream {
    int fd;
    std::deque<std::string> lines;  // escaped, each with its line break
    std::size_t written = 0;        // bytes of the first line already written
    std::uint64_t unwritten = 0;    // lines dropped: the queue was full, or the stream took nothing
  };
  struct Kind {
    Clock::time_point quietUntil;  // further reports before this are only counted
    std::uint64_t held = 0;
  };

  Shared(std::string program, int reportFd, int printFd)
      : program(std::move(program)), report{reportFd, {}, 0, 0}, print{printFd, {}, 0, 0} {}

  // Whether a report of `kind` is to be written now; if not, it is counted. Under no lock.
  bool Admit(std::string_view kind, std::uint64_t count) {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex);
    auto state = kinds.find(kind);
    if (state == kinds.end()) {
      if (kinds.size() >= kKindLimit) {
        // Kinds that have been quiet for their period and hold back nothing are forgotten.
        std::erase_if(kinds, [&](const auto& entry) { return entry.second.held == 0 && entry.second.quietUntil <= now; });
      }
      if (kinds.size() >= kKindLimit) {
        if (unkept++ == 0) wake.notify_one();  // so the writer says so
        return false;
      }
      state = kinds.emplace(std::string(kind), Kind{}).first;
    }
    if (now < state->second.quietUntil || state->second.held > 0) {
      if (state->second.held == 0) wake.notify_one();  // so the writer knows when its count falls due
      state->second.held += count;
      return false;
    }
    state->second.quietUntil = now + kQuietPeriod;
    return true;
  }

  // Queues `text` as one escaped line for the writer. Under no lock.
  void Queue(Stream& stream, const std::string& text) {
    std::string line = Escaped(text);
    const std::lock_guard lock(mutex);
    if (&stream == &report) line = ClearingProgress(std::move(line));
    Push(stream, std::move(line));
    wake.notify_one();
  }

  // A report line that first clears the progress line where one is shown; the progress line is
  // drawn again once the reports before it are written.
  std::string ClearingProgress(std::string line) {
    if (!lineShown) return line;
    lineShown = false;
    lineChanged = !progressLine.empty();
    return std::string(kClearLine) + line;
  }

  // Says how many reports were not written because their kinds would not fit, as soon as that is so.
  void PushUnkeptNotice() {
    if (const std::uint64_t lost = std::exchange(unkept, 0)) {
      Push(report, ClearingProgress(Escaped(program + ": " + std::to_string(lost) + " reports were not written: more than " +
                                            std::to_string(kKindLimit) + " different failures came within a second")));
    }
  }

  // Draws the progress line anew, or clears it, once every report before it is written.
  void PushProgress() {
    if (!lineChanged || !report.lines.empty()) return;
    lineChanged = false;
    if (progressLine.empty() && !lineShown) return;
    Push(report, std::string(kClearLine) + progressLine);
    lineShown = !progressLine.empty();
  }

  void Push(Stream& stream, std::string line) {
    if (stream.lines.size() >= kQueueLimit) {
      ++stream.unwritten;
      return;
    }
    stream.lines.push_back(std::move(line));
    ++queued;
  }

  // Adds the count lines of held-back reports whose quiet period is over (all of them on a
  // flush); returns when the next one falls due.
  Clock::time_point PushDueCounts(Clock::time_point now) {
    auto next = Clock::time_point::max();
    for (auto& [kind, state] : kinds) {
      if (state.held == 0) continue;
      if (flushCounts || now >= state.quietUntil) {
        Push(report, ClearingProgress(Escaped(program + ": " + kind + ": " + std::to_string(state.held) + " more")));
        state.held = 0;
        state.quietUntil = now + kQuietPeriod;
      } else {
        next = std::min(next, state.quietUntil);
      }
    }
    flushCounts = false;
    return next;
  }

  // Once standard error takes lines again, it tells how many were lost on either stream.
  void PushLossNotices() {
    if (const std::uint64_t lost = std::exchange(report.unwritten, 0)) {
      Push(report, ClearingProgress(Escaped(program + ": " + std::to_string(lost) + " reports were not written: standard error was full or closed")));
    }

    if (const std::uint64_t lost = std::exchange(print.unwritten, 0)) {
      Push(report, ClearingProgress(Escaped(program + ": " + std::to_string(lost) +
                           " lines were not written to standard output: it was full or closed")));
    }
  }

  // Writes what `stream` takes of its first line, which was found writable; true when the whole
  // line is now written. A stream that takes part of a line keeps the rest first in line until it
  // is found writable again, so a stream that takes nothing costs no busy loop. A closed or broken
  // stream loses the line. Only this thread takes lines off a queue, so the first line stays where
  // it is while the lock is released.
  bool WriteFirst(std::unique_lock<std::mutex>& lock, Stream& stream) {
    const std::string& line = stream.lines.front();
    std::size_t done = stream.written;
    lock.unlock();
    const bool broken = WriteSome(stream.fd, std::string_view(line).substr(done), done) == WriteOutcome::kBroken;
    lock.lock();
    if (!broken && done < line.size()) {
      stream.written = done;
      return false;
    }
    stream.lines.pop_front();
    stream.written = 0;
    ++settled;
    if (broken) ++stream.unwritten;
    return !broken;
  }

  void Drop(Stream& stream, std::size_t count) {
    for (std::size_t i = 0; i < count && !stream.lines.empty(); ++i) stream.lines.pop_front();
    stream.written = 0;
    stream.unwritten += count;
    settled += count;
  }

  const std::string program;
  std::mutex mutex;
  std::condition_variable wake;      // for the writer: a line, or the end
  std::condition_variable progress;  // for Flush() and the destructor
  Stream report;
  Stream print;
  std::map<std::string, Kind, std::less<>> kinds;
  std::uint64_t unkept = 0;  // reports not written as their kinds would not fit among those held in mind
  std::string progressLine;  // the progress line to show, or "" for none
  bool lineChanged = false;
  bool lineShown = false;  // on the terminal now
  std::uint64_t queued = 0;   // lines queued and ...
  std::uint64_t settled = 0;  // ... lines written or dropped, ever
  bool flushCounts = false;
  bool finished = false;  // the writer has stopped
  std::atomic<bool> stopping = false;
};

Reporter::Reporter(std::string program, int reportFd, int printFd, std::chrono::milliseconds flushWait)
    : program(program), flushWait(flushWait), shared(std::make_shared<Shared>(std::move(program), reportFd, printFd)) {
  writer = std::thread(WriteLines, shared);
}

Reporter::~Reporter() {
  std::unique_lock lock(shared->mutex);
  shared->stopping = true;
  shared->flushCounts = true;
  shared->wake.notify_all();
  const bool finished = shared->progress.wait_for(lock, kStopWait, [&] { return shared->finished; });
  lock.unlock();
  // A writer stuck in a write that a paused terminal never completes holds only its share of the
  // state; the program may end without it.
  if (finished) {
    writer.join();
  } else {
    writer.detach();
  }
}

void Reporter::Flush() {
  const auto deadline = Clock::now() + flushWait;
  std::unique_lock lock(shared->mutex);
  shared->flushCounts = true;
  shared->wake.notify_all();
  // First the counts join the queue, then everything queued by then leaves it.
  if (!shared->progress.wait_until(lock, deadline, [&] { return !shared->flushCounts || shared->finished; })) return;
  const std::uint64_t target = shared->queued;
  shared->progress.wait_until(lock, deadline, [&] { return shared->settled >= target || shared->finished; });
}

bool Reporter::Admit(std::string_view kind, std::uint64_t count) { return shared->Admit(kind, count); }

void Reporter::ShowProgress(std::string text) {
  const std::lock_guard lock(shared->mutex);
  shared->progressLine = EscapeControls(text);
  shared->lineChanged = true;
  shared->wake.notify_one();
}

void Reporter::Queue(Stream stream, const std::string& text) {
  shared->Queue(stream == Stream::kReport ? shared->report : shared->print, text);
}

void Reporter::Relay(std::string_view kind, const std::string& line) {
  if (Admit(kind)) Queue(Stream::kReport, line);
}

Reporter::RelayFunction Reporter::Relayer() const {
  // The shared state outlives the reporter while the function lives; once the writer has stopped,
  // what it queues is never written.
  return [shared = shared](std::string_view kind, const std::string& line) {
    if (shared->Admit(kind, 1)) shared->Queue(shared->report, line);
  };
}

void Reporter::WriteLines(const std::shared_ptr<Shared>& shared) {
  KeepBrokenPipesFromEndingProgram();

  std::unique_lock lock(shared->mutex);
  for (;;) {
    const Clock::time_point nextCount = shared->PushDueCounts(Clock::now());
    shared->PushUnkeptNotice();
    shared->PushProgress();
    shared->progress.notify_all();
    std::array<Shared::Stream*, 2> waiting{};
    std::array<int, 2> streams{};
    std::size_t count = 0;
    for (Shared::Stream* stream : {&shared->report, &shared->print}) {
      if (stream->lines.empty()) continue;
      waiting[count] = stream;
      streams[count++] = stream->fd;
    }
    if (count == 0) {
      if (shared->stopping) break;
      if (nextCount == Clock::time_point::max()) {
        shared->wake.wait(lock);
      } else {
        shared->wake.wait_until(lock, nextCount);
      }
      continue;
    }

    std::array<StreamState, 2> states{};
    lock.unlock();
    const bool woke = AwaitWritable(std::span(streams).first(count), std::span(states).first(count), kWriteWait);
    lock.lock();
    if (!woke && shared->stopping) {
      // The program ends and the streams take nothing: what waits is dropped at once.
      shared->Drop(shared->report, shared->report.lines.size());
      shared->Drop(shared->print, shared->print.lines.size());
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      Shared::Stream& stream = *waiting[i];
      if (states[i] == StreamState::kFailed) {
        shared->Drop(stream, 1);
      } else if (states[i] == StreamState::kWritable && shared->WriteFirst(lock, stream) && &stream == &shared->report) {
        shared->PushLossNotices();
      }
    }
  }
  shared->finished = true;
  shared->progress.notify_all();
}

}  // namespace obrindel
