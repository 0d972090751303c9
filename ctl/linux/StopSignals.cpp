/*
 * Waits for the stop signals through an asio signal set, so the callback runs on the event loop
 * and not in a signal handler. Watch handles the first signal by calling `stop` and the second by
 * ending the process.
 */
#include "ctl/StopSignals.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace obrindel::ctl {
namespace {

// With no new action given, sigaction only reads the current one.
bool StartedIgnoring(int signal) {
  struct sigaction inherited {};
  return sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

// Says, if standard error takes it at once, that the program ends without what it had not written.
void SayEndedAtOnce() {
  constexpr std::string_view kText =
      "\r\033[Kobrindelctl: ended at once by a second stop signal; results and reports not yet written are lost\n";
  // Drops the four characters that clear a terminal's line: "\r", escape, "[" and "K".
  constexpr std::string_view kPlain = kText.substr(4);
  const std::string_view text = isatty(STDERR_FILENO) == 1 ? kText : kPlain;
  pollfd error{STDERR_FILENO, POLLOUT, 0};
  // A timeout of 0 keeps a stalled reader from delaying the end.
  if (poll(&error, 1, 0) == 1 && (error.revents & POLLOUT) != 0) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
  }
}

// Ends the program as the signal's default action does.
[[noreturn]] void EndBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signal);
  // Reached only if raise() returns.
  std::_Exit(128 + signal);
}

}  // namespace

struct StopSignals::Watch {
  Watch(asio::io_context& io, std::function<void(int)> stop) : signals(io), stop(std::move(stop)) {
    if (!StartedIgnoring(SIGINT)) signals.add(SIGINT);
    signals.add(SIGTERM);
    Await();
  }

  void Await() {
    signals.async_wait([this](const std::error_code& error, int signal) {
      // Destroying the signal set cancels the wait, and this handler may run after the Watch is
      // gone, so no member may be touched before this return.
      if (error) return;
      if (stopped) {
        SayEndedAtOnce();
        EndBy(signal);
      }
      stopped = true;
      // One wait delivers one signal, so it is renewed before `stop` runs.
      Await();
      stop(signal);
    });
  }

  asio::signal_set signals;
  std::function<void(int)> stop;
  bool stopped = false;
};

StopSignals::StopSignals(asio::io_context& io, std::function<void(int signal)> stop)
    : watch(std::make_unique<Watch>(io, std::move(stop))) {}

StopSignals::~StopSignals() = default;

const char* StopSignals::Name(int signal) { return signal == SIGINT ? "Ctrl-C" : "SIGTERM"; }

// SIGINT gives 130, SIGTERM 143.
int StopSignals::ExitStatus(int signal) { return 128 + signal; }

}  // namespace obrindel::ctl
