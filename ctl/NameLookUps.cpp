/*
 * Starts a look-up for every name, then blocks the calling thread until as many outcomes are
 * stored as there are names. The names must be distinct, as outcomes are keyed by name and two
 * equal ones would fill one entry.
 */
#include "ctl/NameLookUps.h"

#include "engine/NameResolver.h"

#include <condition_variable>
#include <mutex>

namespace obrindel::ctl {

std::map<std::string, LookedUp> LookUpAll(const std::vector<std::string>& names) {
  std::mutex mutex;
  std::condition_variable allIn;
  std::map<std::string, LookedUp> outcomes;
  NameResolver resolver;
  for (const std::string& name : names) {
    resolver.Resolve(name, [&, name](std::optional<asio::ip::address_v4> address, const std::string& problem) {
      const std::lock_guard lock(mutex);
      outcomes[name] = {address ? std::optional<std::uint32_t>(address->to_uint()) : std::nullopt, problem};
      // Notified under the lock, so the waiter cannot wake and leave the function, taking `allIn`
      // with it, before this call is done.
      allIn.notify_one();
    });
  }
  std::unique_lock lock(mutex);
  allIn.wait(lock, [&] { return outcomes.size() == names.size(); });
  lock.unlock();
  resolver.Close();
  return outcomes;
}

}  // namespace obrindel::ctl
