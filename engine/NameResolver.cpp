#include "engine/NameResolver.h"

#include "net/DeviceResolver.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace obrindel {

struct NameResolver::State {
  struct LookUp {
    LookUpId id;
    std::string name;
    Done done;
  };

  explicit State(std::size_t parallel) : parallel(std::max<std::size_t>(parallel, 1)) {}

  // Starts a thread when look-ups wait that no thread will take soon. Under the lock.
  void StartThreadIfNeeded(const std::shared_ptr<State>& self) {
    const std::size_t between = threads - running.size();  // threads about to look at the queue
    if (waiting.size() <= between || wanted >= parallel || threads >= kMaxThreads) return;
    ++threads;
    // Detached: a look-up can take as long as the system's resolver waits for a silent name
    // server, and nobody is to wait for that. The thread holds the state it needs.
    std::thread([self] { Work(self); }).detach();
  }

  // Takes look-ups from the queue while somebody wants them and there is room among the
  // `parallel`; `done` runs under the lock, so that Cancel() and Close() cannot return while one runs.
  static void Work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    while (!state->closed && !state->waiting.empty() && state->wanted < state->parallel) {
      LookUp lookUp = std::move(state->waiting.front());
      state->waiting.pop_front();
      state->running.emplace(lookUp.id, true);
      ++state->wanted;
      lock.unlock();
      std::optional<asio::ip::address_v4> address;
      std::string problem;
      try {
        address = ResolveHostName(lookUp.name);
      } catch (const std::exception& e) {
        problem = e.what();
      }
      lock.lock();
      const auto entry = state->running.find(lookUp.id);
      const bool stillWanted = entry->second;
      state->running.erase(entry);
      if (stillWanted) {
        --state->wanted;
        if (!state->closed) lookUp.done(address, problem);
      }
    }
    --state->threads;
  }

  const std::size_t parallel;
  std::mutex mutex;
  std::deque<LookUp> waiting;
  std::unordered_map<LookUpId, bool> running;  // under way, and whether somebody still wants each
  std::size_t wanted = 0;                      // of those, the ones somebody wants
  std::size_t threads = 0;
  LookUpId lastId = 0;
  bool closed = false;
};

NameResolver::NameResolver(std::size_t parallel) : state(std::make_shared<State>(parallel)) {}

NameResolver::~NameResolver() { Close(); }

NameResolver::LookUpId NameResolver::Resolve(std::string name, Done done) {
  const std::lock_guard lock(state->mutex);
  const LookUpId id = ++state->lastId;
  if (state->closed) return id;
  state->waiting.push_back({id, std::move(name), std::move(done)});
  state->StartThreadIfNeeded(state);
  return id;
}

void NameResolver::Cancel(LookUpId id) {
  const std::lock_guard lock(state->mutex);
  const auto queued = std::find_if(state->waiting.begin(), state->waiting.end(), [&](const State::LookUp& l) { return l.id == id; });
  if (queued != state->waiting.end()) {
    state->waiting.erase(queued);
    return;
  }
  const auto running = state->running.find(id);
  if (running == state->running.end() || !running->second) return;
  running->second = false;
  --state->wanted;
  // Its place among the few is free: a name that waits goes now.
  state->StartThreadIfNeeded(state);
}

void NameResolver::Close() {
  const std::lock_guard lock(state->mutex);
  state->closed = true;
  state->waiting.clear();
}

}  // namespace obrindel
