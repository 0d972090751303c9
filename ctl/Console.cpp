#include "ctl/Console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace obrindel::ctl {
namespace {

constexpr const char* kClearLine = "\r\033[K";
// How long standard output may take nothing once the work is stopped.
constexpr std::chrono::seconds kStopGrace(1);

// How much of `text` to write next: whole lines of at most PIPE_BUF bytes together, which a pipe
// takes whole or not at all, so that a program ended between two writes leaves no half line.
std::size_t WholeLines(std::string_view text) {
  if (text.size() <= PIPE_BUF) return text.size();
  const std::size_t lastEnd = text.rfind('\n', PIPE_BUF - 1);
  if (lastEnd != std::string_view::npos) return lastEnd + 1;
  const std::size_t firstEnd = text.find('\n');  // one line longer than that: whole, all the same
  return firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
}

// The signals that stop the work: SIGTERM, and SIGINT unless the program was started with it
// ignored, as a job started in the background of a shell that has no job control is.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  struct sigaction inherited {};
  if (sigaction(SIGINT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN) sigaddset(&signals, SIGINT);
  return signals;
}

// Sent to the main thread when the work stops, to end a write to standard output that waits for
// room: a terminal paused with Ctrl-S takes nothing, and no poll foresees that.
constexpr int kInterruptSignal = SIGUSR1;

void Interrupted(int) {}

// Ends the program as the signal's default action does.
[[noreturn]] void EndBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

// Says, if standard error takes it at once, that the program ends without its results.
void SayEndedAtOnce(bool onTerminal) {
  const std::string text = std::string(onTerminal ? kClearLine : "") +
                           "obrindelctl: ended at once by a second stop signal; results and reports not yet written are lost\n";
  pollfd error{STDERR_FILENO, POLLOUT, 0};
  if (poll(&error, 1, 0) == 1 && (error.revents & POLLOUT) != 0) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

Console::Console()
    : errorTerminal(isatty(STDERR_FILENO) == 1), outputTerminal(isatty(STDOUT_FILENO) == 1) {
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0 || stopFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  if (errorTerminal && pipe2(relay, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  struct sigaction interrupt {};
  interrupt.sa_handler = Interrupted;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no SA_RESTART: the write it interrupts returns
  sigaction(kInterruptSignal, &interrupt, nullptr);
  const pthread_t mainThread = pthread_self();
  // The stop signals are taken by a thread of their own, never by a thread at work: one blocked
  // writing to a full standard output must not hold the stop up. Blocked here, before any other
  // thread starts, they stay blocked in every thread the program starts.
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signalThread = std::thread([this, signals, mainThread] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (closing) return;
      if (catching && stopSignal != 0) SayEndedAtOnce(errorTerminal);
      if (!catching || stopSignal != 0) EndBy(signal);
      stopSignal = signal;
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(stopFd, &one, sizeof(one));
      Wake();
      pthread_kill(mainThread, kInterruptSignal);
    }
  });
}

Console::~Console() {
  closing = true;
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  for (const int fd : {wakeFd, stopFd, relay[0], relay[1]}) {
    if (fd >= 0) close(fd);
  }
}

int Console::ReportFd() const { return relay[1] >= 0 ? relay[1] : STDERR_FILENO; }

void Console::CatchStopSignals() { catching = true; }

int Console::StopSignal() const { return stopSignal; }

void Console::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof(one));
}

void Console::Wait(std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    std::array<pollfd, 2> fds{{{wakeFd, POLLIN, 0}, {relay[0], POLLIN, 0}}};
    const int ready = poll(fds.data(), relay[0] >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) {
      if (StopSignal() != 0) return;
      continue;
    }
    if (ready <= 0) return;
    if (fds[1].revents != 0) PassOnReports();
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wakeFd, &count, sizeof(count));
      return;
    }
  }
}

Console::Output Console::Print(const std::string& text) { return Print(std::vector<std::string>{text}); }

Console::Output Console::Print(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    unwritten += text;
    unwrittenEnds.push_back(unwrittenFrom + unwritten.size());
  }
  return WriteWaiting();
}

// Whole texts of at most PIPE_BUF bytes together, which a pipe takes whole or not at all; a text
// longer than that in whole lines.
std::size_t Console::NextPiece() const {
  std::size_t end = 0;
  for (const std::size_t textEnd : unwrittenEnds) {
    if (textEnd - unwrittenFrom > PIPE_BUF) break;
    end = textEnd - unwrittenFrom;
  }
  if (end > 0) return end;
  return WholeLines(std::string_view(unwritten).substr(0, unwrittenEnds.front() - unwrittenFrom));
}

Console::Output Console::WriteWaiting() {
  if (unwritten.empty()) return Output::kWritten;
  if (givenUp != Output::kWritten) return givenUp;
  if (outputTerminal) ClearProgress();
  const bool stopping = StopSignal() != 0;
  auto giveUpAt = std::chrono::steady_clock::now() + kStopGrace;
  while (!unwritten.empty()) {
    std::array<pollfd, 3> fds{{{STDOUT_FILENO, POLLOUT, 0}, {stopping ? -1 : stopFd, POLLIN, 0}, {relay[0], POLLIN, 0}}};
    int wait = -1;
    if (stopping) {
      wait = static_cast<int>(std::max<long long>(
          std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now()).count(), 0));
    }
    const int ready = poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return GiveUp(Output::kFailed);
    if (fds[2].revents != 0) PassOnReports();
    if (fds[1].revents != 0) return Output::kStopped;  // stopped while waiting for room
    if (fds[0].revents == 0) {
      if (stopping && std::chrono::steady_clock::now() >= giveUpAt) {
        return GiveUp(Output::kStopped);
      }
      continue;
    }
    const ssize_t count = write(STDOUT_FILENO, unwritten.data(), NextPiece());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count < 0) return GiveUp(Output::kFailed);
    unwritten.erase(0, static_cast<std::size_t>(count));
    unwrittenFrom += static_cast<std::size_t>(count);
    while (!unwrittenEnds.empty() && unwrittenEnds.front() <= unwrittenFrom) unwrittenEnds.pop_front();
    giveUpAt = std::chrono::steady_clock::now() + kStopGrace;
  }
  return Output::kWritten;
}

Console::Output Console::GiveUp(Output output) {
  givenUp = output;
  return output;
}

const char* Console::WhyNotWritten() const {
  return givenUp == Output::kFailed ? "standard output cannot be written" : "standard output took nothing for a second";
}

std::size_t Console::LinesNotWritten() const {
  return givenUp != Output::kWritten ? static_cast<std::size_t>(std::count(unwritten.begin(), unwritten.end(), '\n')) : 0;
}

void Console::ShowProgress(const std::string& text) {
  if (!errorTerminal) return;
  // Cut to the terminal's width: a line that wraps is not cleared by going back to its start.
  winsize size{};
  progress = text;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && progress.size() >= size.ws_col) {
    progress.resize(size.ws_col - 1u);  // the text is ASCII
  }
  progressShown = true;
  WriteError(kClearLine + progress);
}

void Console::Finish() {
  PassOnReports();
  ClearProgress();
}

void Console::PassOnReports() {
  if (relay[0] < 0) return;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = read(relay[0], buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    ClearProgress();
    WriteError(std::string(buffer.data(), static_cast<std::size_t>(count)));
  }
}

void Console::ClearProgress() {
  if (!progressShown) return;
  progressShown = false;
  WriteError(kClearLine);
}

void Console::WriteError(const std::string& text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

}  // namespace obrindel::ctl
