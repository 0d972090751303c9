// Runs a command and writes its peak resident memory, in KiB, to a file; ends as the command did.
// A program started straight from a benchmark inherits the benchmark's own peak as the least of
// its figure: the kernel counts the peak of the memory that a started process leaves at exec, and
// a child of posix_spawn or vfork leaves its parent's. Started from this small program, the
// command's figure is its own, or this program's peak of about a MiB when that is more.
//   peak_memory FILE COMMAND [ARG...]
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory FILE COMMAND [ARG...]\n");
    return 2;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("peak_memory: fork");
    return 2;
  }
  if (child == 0) {
    // A benchmark that gives up on the command kills this program: the command goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "peak_memory: cannot start %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("peak_memory: wait4");
      return 2;
    }
  }
  FILE* file = std::fopen(argv[1], "w");
  if (!file || std::fprintf(file, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "peak_memory: cannot write %s\n", argv[1]);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
