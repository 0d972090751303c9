/*
 * Starts a program with posix_spawn, collects the beginning of its standard error through a pipe
 * and waits for it until the deadline. RunChild alternates between waiting on the pipe and asking
 * waitpid without blocking, so neither a silent program nor a talkative one can hold it past the
 * deadline. Once started, the child is reaped on either way out, and the pipe is closed.
 */
#include "monitoring/ChildRun.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace obrindel::monitoring {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
  // Rounded up, as 0.4 ms rounded down to 0 would make the loop spin until the deadline. The cap
  // of a minute keeps the value within an int; the loop simply asks again.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// The actions and attributes a child starts with: the null device for input and output, the
// pipe for standard error, no signal blocked.
struct SpawnSetting {
  explicit SpawnSetting(int errorPipe) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe, STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored in a new program, so SIGPIPE is set back to its default
    // action.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the mask and the defaults set above would not be applied.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetting() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetting(const SpawnSetting&) = delete;
  SpawnSetting& operator=(const SpawnSetting&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Keeps what fits of `got` bytes read from standard error.
void Keep(std::string& error, const char* buffer, ssize_t got) {
  // What goes beyond the limit is dropped, but the caller reads on, so a program that writes a lot
  // does not block on a full pipe.
  const std::size_t room = kMaxErrorBytes - std::min(error.size(), kMaxErrorBytes);
  error.append(buffer, std::min(static_cast<std::size_t>(got), room));
}

ChildEnd Ended(int status) {
  ChildEnd end;
  if (WIFSIGNALED(status)) {
    end.how = ChildEnd::How::kSignalled;
    end.status = WTERMSIG(status);
  } else {
    end.how = ChildEnd::How::kExited;
    end.status = WEXITSTATUS(status);
  }
  return end;
}

}  // namespace

ChildEnd RunChild(const std::vector<std::string>& command, Clock::time_point deadline) {
  ChildEnd end;
  int errorPipe[2];
  // Close-on-exec keeps both ends of the pipe out of the program; only the copy made as its
  // standard error stays open there.
  if (command.empty() || pipe2(errorPipe, O_CLOEXEC) != 0) {
    end.error = std::strerror(errno);
    return end;
  }
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int started = 0;
  {
    const SpawnSetting setting(errorPipe[1]);
    started = command[0].find('/') == std::string::npos
                  ? posix_spawnp(&pid, argv[0], &setting.actions, &setting.attributes, argv.data(), environ)
                  : posix_spawn(&pid, argv[0], &setting.actions, &setting.attributes, argv.data(), environ);
  }
  // While this process held the writing end, the pipe would never report its end.
  close(errorPipe[1]);
  // posix_spawn returns the error number instead of setting errno.
  if (started != 0) {
    close(errorPipe[0]);
    end.error = std::strerror(started);
    end.notFound = started == ENOENT;
    return end;
  }

  // Standard error ends when the program does; only one that closes it early is waited for
  // without it, looked at every few milliseconds.
  std::string error;
  bool errorOpen = true;
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    const int wait = MillisecondsUntil(deadline);
    if (errorOpen) {
      pollfd reading{errorPipe[0], POLLIN, 0};
      if (poll(&reading, 1, wait) > 0) {
        char buffer[4096];
        const ssize_t got = read(errorPipe[0], buffer, sizeof buffer);
        if (got > 0) {
          Keep(error, buffer, got);
        } else if (got == 0 || errno != EINTR) {
          errorOpen = false;
        }
      }
    } else if (wait > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 10)));
    }
    // Asked before the clock is looked at, so a program that has ended by the deadline is reported
    // with its own status.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      reaped = true;
    } else if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it reaps the child.
      waitpid(pid, &status, 0);
      close(errorPipe[0]);
      end.how = ChildEnd::How::kKilledAtDeadline;
      end.error = std::move(error);
      return end;
    }
  }
  // What it wrote just before it ended is in the pipe still.
  for (char buffer[4096]; errorOpen;) {
    pollfd reading{errorPipe[0], POLLIN, 0};
    // Polled without waiting, as a process the program left behind may still hold the pipe open.
    const ssize_t got = poll(&reading, 1, 0) > 0 ? read(errorPipe[0], buffer, sizeof buffer) : 0;
    if (got <= 0) break;
    Keep(error, buffer, got);
  }
  close(errorPipe[0]);
  end = Ended(status);
  // Set after Ended, which returns a fresh ChildEnd with no text.
  end.error = std::move(error);
  return end;
}

}  // namespace obrindel::monitoring
