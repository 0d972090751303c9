#include "ctl/ResultOutput.h"

#include "ctl/StandardOutput.h"
#include "ctl/Terminal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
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

  // The next piece to write, into `piece`: whole texts of at most a whole write together, from
  // `offset` into the first text; or, of a longer first text, whole lines. Under the lock.
  void NextPiece(std::string& piece) const {
    piece.assign(clearsProgress ? kClearProgress : std::string_view());
    const std::string_view first = std::string_view(texts.front()).substr(offset);
    if (first.size() > kWholeWrite) {
      piece.append(first.substr(0, WholeLines(first)));
      return;
    }
    piece.append(first);
    std::size_t size = first.size();
    for (std::size_t i = 1; i < texts.size() && size + texts[i].size() <= kWholeWrite; ++i) {
      piece.append(texts[i]);
      size += texts[i].size();
    }
  }

  // Drops `count` written bytes from the front. Under the lock.
  void Written(std::size_t count) {
    bytesWritten += count;
    while (count > 0) {
      const std::size_t left = texts.front().size() - offset;
      const std::size_t taken = std::min(left, count);
      waitingLines -= LinesIn(std::string_view(texts.front()).substr(offset, taken));
      offset += taken;
      count -= taken;
      if (offset == texts.front().size()) {
        // Freed where it was made, on the owner's thread, at its next Write().
        spent.push_back(std::move(texts.front()));
        texts.pop_front();
        offset = 0;
      }
    }
  }

  static void WriteAll(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    std::string piece;  // kept, with its room, from write to write
    for (;;) {
      if (shared->texts.empty()) {
        shared->idle = true;
        shared->wake.wait(lock, [&] { return shared->closing || shared->givenUp || !shared->texts.empty(); });
        shared->idle = false;
      }
      if (shared->givenUp || shared->texts.empty()) return;
      shared->NextPiece(piece);
      lock.unlock();
      const ctl::Written written = WriteStandardOutput(piece);
      lock.lock();
      if (shared->givenUp) return;
      if (written.error) {
        shared->error = written.error;
        shared->failed = true;
      } else {
        const std::size_t cleared = shared->clearsProgress ? kClearProgress.size() : 0;
        shared->Written(written.bytes > cleared ? written.bytes - cleared : 0);
      }
      const bool drained = shared->texts.empty();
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

  const std::function<void()> changed;
  // On the terminal that standard error's progress line stands on, results start where it
  // stands, over it: it is drawn again below them.
  const bool clearsProgress = IsTerminal(StandardStream::kOutput) && RedrawsLines(StandardStream::kError);
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> texts;
  std::size_t offset = 0;  // into the first text: what of it is written
  std::vector<std::string> spent;  // written texts, for the owner to free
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
  std::vector<std::string> spent;  // freed on leaving, without the lock
  const std::lock_guard lock(shared->mutex);
  spent.swap(shared->spent);
  for (std::string& text : texts) {
    if (text.empty()) continue;
    shared->waitingLines += LinesIn(text);
    // Once nothing more can be written, what comes is only counted as not written.
    if (!shared->failed && !shared->givenUp) shared->texts.push_back(std::move(text));
  }
  if (shared->idle) shared->wake.notify_all();  // else it takes these when it is done, or done gathering
}

void ResultOutput::Write(std::string text) { Write(std::vector<std::string>{std::move(text)}); }

ResultOutput::State ResultOutput::Now() const {
  const std::lock_guard lock(shared->mutex);
  State state;
  state.failed = shared->failed;
  state.error = shared->error;
  state.drained = shared->texts.empty();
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
