#pragma once

// The signals that ask obrindelctl to stop: Ctrl-C and SIGTERM (on Windows also Ctrl-Break and
// the console closing), taken on the event loop. The first asks the work to stop; a second ends
// the program at once, as the signal would have without this.

#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace obrindel::ctl {

class StopSignals {
 public:
  // From now until this is destroyed, a stop signal calls `stop` on `io`'s loop, with the signal's
  // number. Ctrl-C is left alone where the program was started with it ignored (a job in the
  // background of a shell without job control).
  StopSignals(asio::io_context& io, std::function<void(int signal)> stop);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  // "Ctrl-C" or "SIGTERM", for messages; and the exit status after a stop by `signal`.
  static const char* Name(int signal);
  static int ExitStatus(int signal);

 private:
  struct Watch;
  std::unique_ptr<Watch> watch;
};

}  // namespace obrindel::ctl
