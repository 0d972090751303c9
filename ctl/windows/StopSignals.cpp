#include "ctl/StopSignals.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <csignal>
#include <windows.h>

namespace obrindel::ctl {

// Ctrl-C, Ctrl-Break and the console closing come as console events, on a thread the system starts
// for them: each goes on to the loop as a signal's number.
struct StopSignals::Watch {
  Watch(asio::io_context& io, std::function<void(int)> stop) : io(io), stop(std::move(stop)) {
    current = this;
    SetConsoleCtrlHandler(&Event, TRUE);
  }
  ~Watch() {
    SetConsoleCtrlHandler(&Event, FALSE);
    current = nullptr;
  }

  static BOOL WINAPI Event(DWORD event) {
    Watch* const watch = current.load();
    if (watch == nullptr) return FALSE;
    const int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    if (watch->stopped.exchange(true)) {
      // A second one ends the program at once, as the event would have without this.
      constexpr char kEnded[] = "obrindelctl: ended at once by a second stop; results and reports not yet written are lost\n";
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_ERROR_HANDLE), kEnded, sizeof(kEnded) - 1, &written, nullptr);
      ExitProcess(static_cast<UINT>(ExitStatus(signal)));
    }
    asio::post(watch->io, [watch, signal] { watch->stop(signal); });
    // The system ends the program as soon as the handler of a closing console returns (and a few
    // seconds later all the same): it waits here while the program writes what was done and ends.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
    return TRUE;
  }

  static std::atomic<Watch*> current;  // the system's handler is a plain function
  asio::io_context& io;
  std::function<void(int)> stop;
  std::atomic<bool> stopped{false};
};

std::atomic<StopSignals::Watch*> StopSignals::Watch::current{nullptr};

StopSignals::StopSignals(asio::io_context& io, std::function<void(int signal)> stop)
    : watch(std::make_unique<Watch>(io, std::move(stop))) {}

StopSignals::~StopSignals() = default;

const char* StopSignals::Name(int signal) {
  if (signal == SIGINT) return "Ctrl-C";
  if (signal == SIGBREAK) return "Ctrl-Break";
  return "the console closing";
}

int StopSignals::ExitStatus(int signal) { return 128 + signal; }

}  // namespace obrindel::ctl
