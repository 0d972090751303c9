/*
 * Blocks SIGPIPE, waits with poll() for streams that can take bytes, and writes to one until its
 * bytes are gone or it takes no more. A signal mask belongs to a thread and is inherited by those
 * it starts, so the block has to be in place on the writing thread before WriteSome() runs.
 */
#include "engine/StreamOutput.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace obrindel {

void KeepBrokenPipesFromEndingProgram() {
  // SIGPIPE goes to the writing thread, where it stays pending; the write fails with EPIPE.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

bool AwaitWritable(std::span<const int> streams, std::span<StreamState> states, std::chrono::milliseconds timeout) {
  std::vector<pollfd> writable;
  for (const int stream : streams) writable.push_back({stream, POLLOUT, 0});
  const int ready = poll(writable.data(), writable.size(), static_cast<int>(timeout.count()));
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // After a timeout or a failed poll() no revents is read: every stream is kNotYet.
    const short events = ready > 0 ? writable[i].revents : 0;
    if (events == 0) {
      states[i] = StreamState::kNotYet;
    } else if ((events & (POLLERR | POLLNVAL)) != 0 || (events & POLLOUT) == 0) {
      states[i] = StreamState::kFailed;
    } else {
      states[i] = StreamState::kWritable;
    }
  }
  return ready != 0;  // a signal ends the wait early too
}

WriteOutcome WriteSome(int stream, std::string_view bytes, std::size_t& written) {
  while (!bytes.empty()) {
    const ssize_t count = write(stream, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WriteOutcome::kFull;
    if (count < 0) return WriteOutcome::kBroken;  // EPIPE among others: nobody reads any more
    // Adds to the caller's count, so a partial write still shows: of 10 bytes, 4 taken before
    // EAGAIN add 4 and return kFull.
    written += static_cast<std::size_t>(count);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return WriteOutcome::kDone;
}

}  // namespace obrindel
