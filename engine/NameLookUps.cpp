#include "engine/NameLookUps.h"

#include "engine/NameResolver.h"
#include "engine/WorkList.h"
#include "net/HostAddresses.h"

#include <asio/ip/host_name.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace obrindel {

std::map<std::string, LookedUp> LookUpAll(const std::vector<std::string>& names, std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  struct Asked {
    std::string name;
    NameResolver::LookUpId id;
    Clock::time_point deadline;
  };
  std::mutex mutex;
  std::condition_variable oneIn;
  std::map<std::string, LookedUp> outcomes;
  NameResolver resolver(kLookUpsAtOnce);
  // Each name is asked once a place among those at once is free, so that its bound counts from
  // when it is looked up, not from when it was listed: a long list on a quick name server is no
  // slower for it. In the order asked, which is the order of their deadlines.
  std::deque<Asked> asked;
  std::size_t next = 0;
  std::unique_lock lock(mutex);
  for (;;) {
    std::erase_if(asked, [&](const Asked& a) { return outcomes.contains(a.name); });
    while (next < names.size() && asked.size() < kLookUpsAtOnce) {
      const std::string& name = names[next++];
      // Not under the lock: the resolver holds its own while it hands an outcome over, which takes ours.
      lock.unlock();
      const NameResolver::LookUpId id =
          resolver.Resolve(name, [&, name](std::optional<asio::ip::address_v4> address, const std::string& problem) {
            const std::lock_guard in(mutex);
            outcomes[name] = {address ? std::optional<std::uint32_t>(address->to_uint()) : std::nullopt, problem};
            oneIn.notify_one();
          });
      lock.lock();
      asked.push_back({name, id, Clock::now() + bound});
    }
    if (asked.empty()) break;
    const Asked first = asked.front();
    const std::size_t before = outcomes.size();
    if (oneIn.wait_until(lock, first.deadline, [&] { return outcomes.size() != before; })) continue;
    lock.unlock();
    // No outcome comes of it once Cancel() has returned: the one given here stands.
    resolver.Cancel(first.id);
    lock.lock();
    outcomes.try_emplace(first.name, LookedUp{std::nullopt, "the system's resolver gave no answer within " +
                                                                 std::to_string(bound.count()) + " ms"});
  }
  lock.unlock();
  resolver.Close();
  return outcomes;
}

std::map<std::string, LookedUp> LookUpLines(WorkList& lines, std::chrono::milliseconds bound) {
  const std::vector<std::string> names = lines.Names();
  std::map<std::string, LookedUp> outcomes;
  if (!names.empty()) outcomes = LookUpAll(names, bound);
  lines.Resolved(outcomes);
  return outcomes;
}

std::vector<std::string> HostAddressesWithin(std::chrono::milliseconds bound) {
  auto resolved = std::make_shared<std::promise<std::vector<std::string>>>();
  std::future<std::vector<std::string>> addresses = resolved->get_future();
  // The system's resolver cannot be stopped: a look-up given up ends on its own, with the program
  // at the latest.
  std::thread([resolved, name = asio::ip::host_name()] {
    try {
      resolved->set_value(ResolveHostAddresses(name));
    } catch (const std::exception&) {
      resolved->set_value({});
    }
  }).detach();
  if (addresses.wait_for(bound) != std::future_status::ready) return {};
  return addresses.get();
}

}  // namespace obrindel
