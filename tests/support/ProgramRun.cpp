/*
 * Starts a program with posix_spawn, feeds its standard input and collects its output through
 * pipes or pseudo-terminals. The constructor sets up the descriptors and writes the input;
 * WaitForLines() and Finish() then pull output through ReadSome(), which appends to one shared
 * record and marks an ended stream with -1. Finish() reaps the process and resets pid, so Signal()
 * and EndsWithin() belong before it.
 */
#include "tests/support/ProgramRun.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace obrindel::testing {
namespace {

using Clock = std::chrono::steady_clock;

void OpenPipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
}

}  // namespace

RunningProgram::RunningProgram(std::vector<std::string> command, const std::string& input, OnTerminal terminal) {
  std::vector<char*> argv;
  // These pointers reach into the strings of `command`, which must stay unchanged until
  // posix_spawn has returned.
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const auto openTerminal = [](int ends[2]) {
    if (openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) throw std::system_error(errno, std::generic_category(), "openpty");
    // openpty takes no close-on-exec flag, so it is set afterwards; a descriptor inherited by the
    // program could keep a stream from ending.
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  };
  int in[2], out[2], err[2];
  OpenPipe(in);
  if (terminal == OnTerminal::kOutput || terminal == OnTerminal::kBoth) {
    openTerminal(out);
  } else {
    OpenPipe(out);
  }
  if (terminal == OnTerminal::kError) {
    openTerminal(err);
  } else {
    OpenPipe(err);
  }
  // posix_spawn rather than fork, as ChildProcess explains.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so these three stay open in the program
  // while the originals close.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // With kBoth the error pipe is still made but not handed over; once its writing end is closed
  // below, errFd simply reads as ended.
  posix_spawn_file_actions_adddup2(&actions, terminal == OnTerminal::kBoth ? out[1] : err[1], STDERR_FILENO);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // As long as this process held a writing end itself, reading would not reach the end of the
  // stream.
  for (const int end : {in[0], out[1], err[1]}) close(end);
  outFd = out[0];
  errFd = err[0];
  // posix_spawn returns the error number instead of setting errno. The destructor does not run for
  // a constructor that throws, so the remaining ends are closed here.
  if (spawned != 0) {
    for (const int end : {in[1], outFd, errFd}) close(end);
    throw std::system_error(spawned, std::generic_category(), "starting " + command.front());
  }
  // Small inputs only: they fit in the pipe, so writing them all first cannot wait for the reader.
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t count = write(in[1], input.data() + written, input.size() - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  // Gives the program the end of its standard input.
  close(in[1]);
}

RunningProgram::~RunningProgram() {
  // After Finish() pid is -1, and kill(-1) would signal every process this one may signal.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (const int fd : {outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
}

bool RunningProgram::ReadSome(std::chrono::milliseconds wait) {
  std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
  if (outFd < 0 && errFd < 0) return false;
  // poll skips negative descriptors, so an ended stream costs nothing. A time-out counts as "still
  // open", which keeps the callers' loops going.
  if (poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return true;
  std::array<char, 65536> buffer{};
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Not only POLLIN: a hang-up also has to reach read(), which then reports the end.
    if (fds[i].revents == 0) continue;
    int& fd = i == 0 ? outFd : errFd;
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count > 0) {
      (i == 0 ? run.out : run.err).append(buffer.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      close(fd);  // the end; a terminal's reading side fails with EIO once the program has gone
      fd = -1;
    }
  }
  return outFd >= 0 || errFd >= 0;
}

bool RunningProgram::WaitForLines(std::size_t lines, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  // Counts newlines, so an unfinished last line is left out: "a\nb" is one line.
  const auto whole = [&] { return static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')); };
  while (whole() < lines && Clock::now() < end) {
    if (!ReadSome(std::chrono::milliseconds(10))) break;
  }
  return whole() >= lines;
}

void RunningProgram::PauseTerminal() {
  const char stop = '\x13';  // Ctrl-S, which a terminal's line discipline takes to stop its output
  for (const int fd : {outFd, errFd}) {
    if (fd >= 0 && isatty(fd) == 1) {
      [[maybe_unused]] const ssize_t written = write(fd, &stop, 1);
    }
  }
}

void RunningProgram::Signal(int signal) { kill(pid, signal); }

void RunningProgram::CloseOutput() {
  if (outFd >= 0) close(outFd);
  outFd = -1;
}

bool RunningProgram::EndsWithin(std::chrono::milliseconds timeout) const {
  const auto end = Clock::now() + timeout;
  for (;;) {
    // WNOWAIT: left for Finish() to collect.
    siginfo_t info{};
    // With WNOHANG the call also returns 0 when nothing has ended, leaving si_pid at 0; hence the
    // comparison with pid.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ProgramRun RunningProgram::Finish(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end && ReadSome(std::chrono::milliseconds(10))) {
  }
  if (Clock::now() >= end) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, for the resource usage of this one child.
  wait4(pid, &status, 0, &usage);
  pid = -1;
  run.peakKiB = usage.ru_maxrss;
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // A program ended by SIGKILL, signal 9, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ProgramRun RunProgram(std::vector<std::string> command, const std::string& input) {
  return RunningProgram(std::move(command), input).Finish();
}

}  // namespace obrindel::testing
