#include "engine/NameResolver.h"

#include "net/DeviceResolver.h"

#include <deque>
#include <mutex>
#include <thread>

namespace obrindel {

struct NameResolver::State {
  struct LookUp {
    std::string name;
    Done done;
  };

  explicit State(std::size_t parallel) : parallel(parallel) {}

  // Takes look-ups from the queue until it is empty or closed; `done` runs under the lock, so
  // that Close() cannot return while one runs.
  static void Work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    while (!state->closed && !state->waiting.empty()) {
      LookUp lookUp = std::move(state->waiting.front());
      state->waiting.pop_front();
      lock.unlock();
      std::optional<asio::ip::address_v4> address;
      std::string problem;
      try {
        address = ResolveHostName(lookUp.name);
      } catch (const std::exception& e) {
        problem = e.what();
      }
      lock.lock();
      if (!state->closed) lookUp.done(address, problem);
    }
    --state->working;
  }

  const std::size_t parallel;
  std::mutex mutex;
  std::deque<LookUp> waiting;
  std::size_t working = 0;
  bool closed = false;
};

NameResolver::NameResolver(std::size_t parallel) : state(std::make_shared<State>(parallel)) {}

NameResolver::~NameResolver() { Close(); }

void NameResolver::Resolve(std::string name, Done done) {
  const std::lock_guard lock(state->mutex);
  if (state->closed) return;
  state->waiting.push_back({std::move(name), std::move(done)});
  if (state->working >= state->parallel) return;
  ++state->working;
  // Detached: a look-up can take as long as the system's resolver waits for a silent name server,
  // and nobody is to wait for that. The thread holds the state it needs.
  std::thread([state = state] { State::Work(state); }).detach();
}

void NameResolver::Close() {
  const std::lock_guard lock(state->mutex);
  state->closed = true;
  state->waiting.clear();
}

}  // namespace obrindel
