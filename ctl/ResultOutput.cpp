#include "ctl/ResultOutput.h"

#include "ctl/StandardOutput.h"
#include "ctl/Terminal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace obrindel::ctl {
namespace {

// How much of `text` to write at once when it is longer than a whole write: whole lines of at
// most a whole write, or one line longer than that, whole all the same.
std::size_t WholeLines(std::string_view text) {
  if (text.size() <= kWholeWrite) return text.size();
  const std::size_t lastEnd = text.rfind('\n', kWholeWrite - 1);
  if (lastEnd != std::string_view::npos) return lastEnd + 1;
  const std::size_t firstEnd = text.find('\n');
  return firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
}

// Back to the start of the line, and the line cleared.
constexpr std::string_view kClearProgress = "\r\033[K";

// How long the writer gathers what comes after a write before it writes again.
constexpr std::chrono::milliseconds kGathering{5};

std::size_t LinesIn(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

struct ResultOutput::Shared {
  explicit Shared(std::function<void()> changed) : changed(std::move(changed)) {}

  // Texts one after another in one buffer, and where each ends: queued texts take no allocation
  // of their own, and are written from where they lie.
  struct Texts {
    std::string bytes;
    std::vector<std::size_t> ends;
    void Clear() {
      bytes.clear();
      ends.clear();
    }
  };

  bool WritingDone() const { return writtenTo == writing.bytes.size(); }

  // The next piece of `writing` to write: whole texts of at most a whole write together, from
  // `writtenTo` into the first; or, of a longer first text, whole lines. Only the writer calls it.
  std::string_view NextPiece() {
    const std::string_view rest = std::string_view(writing.bytes).substr(writtenTo);
    while (writing.ends[nextEnd] <= writtenTo) ++nextEnd;
    const std::size_t firstEnd = writing.ends[nextEnd] - writtenTo;
    if (firstEnd > kWholeWrite) return rest.substr(0, WholeLines(rest.substr(0, firstEnd)));
    std::size_t end = firstEnd;
    for (std::size_t i = nextEnd + 1; i < writing.ends.size() && writing.ends[i] - writtenTo <= kWholeWrite; ++i) {
      end = writing.ends[i] - writtenTo;
    }
    return rest.substr(0, end);
  }

  static void WriteAll(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    std::string cleared;  // a piece with the progress line's clearing before it
    for (;;) {
      if (shared->WritingDone()) {
        if (shared->incoming.ends.empty()) {
          shared->idle = true;
          shared->wake.wait(lock, [&] { return shared->closing || shared->givenUp || !shared->incoming.ends.empty(); });
          shared->idle = false;
        }
        if (shared->givenUp || shared->incoming.ends.empty()) return;
        // What came meanwhile is written from here; the buffer written before takes the next.
        std::swap(shared->writing, shared->incoming);
        shared->incoming.Clear();
        shared->writtenTo = 0;
        shared->nextEnd = 0;
      }
      std::string_view piece = shared->NextPiece();
      lock.unlock();
      if (shared->clearsProgress) {
        cleared.assign(kClearProgress).append(piece);
        piece = cleared;
      }
      const ctl::Written written = WriteStandardOutput(piece);
      lock.lock();
      if (shared->givenUp) return;
      if (written.error) {
        shared->error = written.error;
        shared->failed = true;
      } else {
        const std::size_t skipped = shared->clearsProgress ? kClearProgress.size() : 0;
        shared->Written(written.bytes > skipped ? written.bytes - skipped : 0);
      }
      const bool drained = shared->WritingDone() && shared->incoming.ends.empty();
      // Under the lock, so that once the owner has given up, nothing calls it any more.
      if (shared->changed && (shared->failed || drained)) shared->changed();
      if (shared->failed) return;
      if (drained) {
        // Results come in bursts: those of the next moment are gathered and go out together,
        // which wakes this thread, and the owner, once for them rather than once for each few.
        shared->wake.wait_for(lock, kGathering, [&] { return shared->closing || shared->givenUp; });
      }
    }
  }

  // `count` bytes of `writing` were written. Under the lock.
  void Written(std::size_t count) {
    bytesWritten += count;
    waitingLines -= LinesIn(std::string_view(writing.bytes).substr(writtenTo, count));
    writtenTo += count;
  }

  const std::function<void()> changed;
  // On the terminal that standard error's progress line stands on, results start where it
  // stands, over it: it is drawn again below them.
  const bool clearsProgress = IsTerminal(StandardStream::kOutput) && RedrawsLines(StandardStream::kError);
  mutable std::mutex mutex;
  std::condition_variable wake;
  Texts incoming;  // queued since the writer took the last
  Texts writing;   // the writer's: its bytes are read without the lock, and only it changes them
  std::size_t writtenTo = 0;  // of `writing`
  std::size_t nextEnd = 0;    // of `writing.ends`: the first text not yet wholly written, or before it
  std::size_t waitingLines = 0;
  std::size_t bytesWritten = 0;
  std::error_code error;
  bool failed = false;
  bool givenUp = false;
  bool closing = false;
  bool idle = false;  // the writer waits for texts, and is woken for them
};

ResultOutput::ResultOutput(std::function<void()> changed) : shared(std::make_shared<Shared>(std::move(changed))) {
  // Detached: a write that a paused terminal never completes ends with the program; the thread
  // holds the state it needs.
  std::thread([shared = shared] { Shared::WriteAll(shared); }).detach();
}

ResultOutput::~ResultOutput() {
  const std::lock_guard lock(shared->mutex);
  shared->closing = true;
  shared->givenUp = true;  // nothing is written from a program that has ended its work
  shared->wake.notify_all();
}

void ResultOutput::Write(std::vector<std::string> texts) {
  const std::lock_guard lock(shared->mutex);
  // Once nothing more can be written, what comes is only counted as not written.
  const bool kept = !shared->failed && !shared->givenUp;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    shared->waitingLines += LinesIn(text);
    if (!kept) continue;
    shared->incoming.bytes += text;
    shared->incoming.ends.push_back(shared->incoming.bytes.size());
  }
  if (shared->idle) shared->wake.notify_all();  // else it takes these when it is done, or done gathering
}

void ResultOutput::Write(std::string text) { Write(std::vector<std::string>{std::move(text)}); }

ResultOutput::State ResultOutput::Now() const {
  const std::lock_guard lock(shared->mutex);
  State state;
  state.failed = shared->failed;
  state.error = shared->error;
  state.drained = shared->WritingDone() && shared->incoming.ends.empty();
  state.bytesWritten = shared->bytesWritten;
  state.linesNotWritten = shared->waitingLines;
  return state;
}

std::size_t ResultOutput::GiveUp() {
  const std::lock_guard lock(shared->mutex);
  shared->givenUp = true;
  shared->wake.notify_all();
  return shared->waitingLines;
}

}  // namespace obrindel::ctl
