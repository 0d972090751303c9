#include "app/Reporter.h"

#include "app/EscapedText.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <utility>

namespace obrindel {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kKindLimit = 256;  // kinds held in mind at once
constexpr int kPollMilliseconds = 100;  // how soon the writer sees a line for the other stream
constexpr std::chrono::seconds kStopWait{1};
constexpr std::chrono::seconds kFlushWait{3};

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
    std::uint64_t unwritten = 0;    // lines dropped: the queue was full, or the stream took nothing
  };
  struct Kind {
    Clock::time_point quietUntil;  // further reports before this are only counted
    std::uint64_t held = 0;
  };

  Shared(int reportFd, int printFd) : report{reportFd, {}, 0}, print{printFd, {}, 0} {}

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
        Push(report, Escaped("obrindel: " + kind + ": " + std::to_string(state.held) + " more"));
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
      Push(report, Escaped("obrindel: " + std::to_string(lost) + " reports were not written: standard error was full or closed"));
    }
    if (const std::uint64_t lost = std::exchange(print.unwritten, 0)) {
      Push(report, Escaped("obrindel: " + std::to_string(lost) +
                           " lines were not written to standard output: it was full or closed"));
    }
  }

  // Writes the first line of `stream`, which poll() found writable; false when the stream is
  // closed or broken. Lines are shorter than a pipe's atomic write, so a writable pipe takes a
  // whole line without waiting.
  bool WriteFirst(std::unique_lock<std::mutex>& lock, Stream& stream) {
    const std::string line = std::move(stream.lines.front());
    stream.lines.pop_front();
    lock.unlock();
    std::size_t done = 0;
    bool written = true;
    while (done < line.size()) {
      const ssize_t count = write(stream.fd, line.data() + done, line.size() - done);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count < 0) {
        written = false;  // EPIPE among others: nobody reads any more
        break;
      }
      done += static_cast<std::size_t>(count);
    }
    lock.lock();
    ++settled;
    if (!written) ++stream.unwritten;
    return written;
  }

  void Drop(Stream& stream, std::size_t count) {
    for (std::size_t i = 0; i < count && !stream.lines.empty(); ++i) stream.lines.pop_front();
    stream.unwritten += count;
    settled += count;
  }

  std::mutex mutex;
  std::condition_variable wake;      // for the writer: a line, or the end
  std::condition_variable progress;  // for Flush() and the destructor
  Stream report;
  Stream print;
  std::map<std::string, Kind, std::less<>> kinds;
  std::uint64_t queued = 0;   // lines queued and ...
  std::uint64_t settled = 0;  // ... lines written or dropped, ever
  bool flushCounts = false;
  bool finished = false;  // the writer has stopped
  std::atomic<bool> stopping = false;
};

Reporter::Reporter(int reportFd, int printFd) : shared(std::make_shared<Shared>(reportFd, printFd)) {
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
  const auto deadline = Clock::now() + kFlushWait;
  std::unique_lock lock(shared->mutex);
  shared->flushCounts = true;
  shared->wake.notify_all();
  // First the counts join the queue, then everything queued by then leaves it.
  if (!shared->progress.wait_until(lock, deadline, [&] { return !shared->flushCounts || shared->finished; })) return;
  const std::uint64_t target = shared->queued;
  shared->progress.wait_until(lock, deadline, [&] { return shared->settled >= target || shared->finished; });
}

bool Reporter::Admit(std::string_view kind, std::uint64_t count) {
  const auto now = Clock::now();
  const std::lock_guard lock(shared->mutex);
  auto state = shared->kinds.find(kind);
  if (state == shared->kinds.end()) {
    if (shared->kinds.size() >= kKindLimit) {
      // Kinds that have been quiet for their period and hold back nothing are forgotten.
      std::erase_if(shared->kinds, [&](const auto& entry) { return entry.second.held == 0 && entry.second.quietUntil <= now; });
    }
    if (shared->kinds.size() >= kKindLimit) {
      ++shared->report.unwritten;
      return false;
    }
    state = shared->kinds.emplace(std::string(kind), Shared::Kind{}).first;
  }
  if (now < state->second.quietUntil || state->second.held > 0) {
    if (state->second.held == 0) shared->wake.notify_one();  // so the writer knows when its count falls due
    state->second.held += count;
    return false;
  }
  state->second.quietUntil = now + kQuietPeriod;
  return true;
}

void Reporter::Queue(Stream stream, const std::string& text) {
  std::string line = Escaped(text);
  const std::lock_guard lock(shared->mutex);
  shared->Push(stream == Stream::kReport ? shared->report : shared->print, std::move(line));
  shared->wake.notify_one();
}

void Reporter::WriteLines(const std::shared_ptr<Shared>& shared) {
  // A write to a closed pipe must fail, not end the program: SIGPIPE goes to the writing thread,
  // where it stays pending.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);

  std::unique_lock lock(shared->mutex);
  for (;;) {
    const Clock::time_point nextCount = shared->PushDueCounts(Clock::now());
    shared->progress.notify_all();
    std::array<Shared::Stream*, 2> waiting{};
    std::array<pollfd, 2> writable{};
    nfds_t count = 0;
    for (Shared::Stream* stream : {&shared->report, &shared->print}) {
      if (stream->lines.empty()) continue;
      waiting[count] = stream;
      writable[count++] = {stream->fd, POLLOUT, 0};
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

    lock.unlock();
    const int ready = poll(writable.data(), count, kPollMilliseconds);
    lock.lock();
    if (ready == 0 && shared->stopping) {
      // The program ends and the streams take nothing: what waits is dropped at once.
      shared->Drop(shared->report, shared->report.lines.size());
      shared->Drop(shared->print, shared->print.lines.size());
      continue;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (writable[i].revents == 0) continue;
      Shared::Stream& stream = *waiting[i];
      if ((writable[i].revents & (POLLERR | POLLNVAL)) != 0 || (writable[i].revents & POLLOUT) == 0) {
        shared->Drop(stream, 1);
      } else if (shared->WriteFirst(lock, stream) && &stream == &shared->report) {
        shared->PushLossNotices();
      }
    }
  }
  shared->finished = true;
  shared->progress.notify_all();
}

}  // namespace obrindel
