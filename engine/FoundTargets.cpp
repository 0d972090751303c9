/*
 * Keeps the answers to a search within bounds, for listing and for taking as work. A listing
 * remembers one key for each device it has accepted. For work, an answer announcing its own source
 * address is taken at once, while one announcing a host name waits for a look-up whose result is
 * posted back to the event loop and compared with the source. Closing ends the intake, reports the
 * names still resolving and hands over what was taken.
 */
#include "engine/FoundTargets.h"

#include "engine/NameResolver.h"
#include "engine/Reporter.h"
#include "net/DeviceAddress.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <map>

namespace obrindel {

bool FoundList::Add(const FoundDevice& device) {
  std::string key = device.name + '\n' + device.source + '\n' + device.card;
  // A repeat returns before the bound is checked, so a device already listed is not reported as
  // one too many.
  if (listed.contains(key)) return false;
  if (listed.size() >= kMaxFound) {
    reports.Report("find: too many devices", [&] {
      return "find: " + device.address + " answered: not listed: " + std::to_string(kMaxFound) + " devices are listed already";
    });
    return false;
  }
  listed.insert(std::move(key));
  return true;
}

struct FoundTargets::State {
  State(asio::io_context& io, Reporter& reports) : io(io), reports(reports) {}

  // `device`, as announced, is taken at `source`, the address its answer came from (with its card
  // where that names the device), unless that address is taken already or there is no more room.
  void Take(const std::string& device, const std::string& source) {
    // The address is recorded even when there turns out to be no room, so its later answers do not
    // reach the bound again. It also settles two names from one source that both resolve: the
    // second finds the address present and adds nothing.
    if (!sources.insert(source).second) return;
    if (taken.size() >= kMaxFound) {
      reports.Report("found: too many devices", [&] {
        return "found: " + source + " answered: not taken: " + std::to_string(kMaxFound) + " devices are taken already";
      });
      return;
    }
    DeviceText at = ReadDeviceText(source);
    // Only the text becomes the announced name; the rest stays as read from the source, so a name
    // is not resolved a second time when the work asks the device.
    at.text = device;
    taken.push_back({device, std::move(at)});
  }

  void Refuse(const FoundDevice& device, const std::string& why, const char* kind = "not taken") {
    reports.Report("found: " + device.source + ": " + kind, [&] {
      return "found: " + device.source + " answered announcing \"" + device.address + "\": not taken: " + why;
    });
  }

  // `device` announced another address than the one its answer came from.
  void RefuseAnnounced(const FoundDevice& device) {
    Refuse(device, "a device is asked only at the address its answer comes from, and it came from " + device.source);
  }

  void Add(const FoundDevice& device, const std::shared_ptr<State>& self) {
    if (closed) return;
    // A name already in `names` is passed over here, because its own look-up takes it or reports
    // why not.
    if (sources.contains(device.sourceName)) {
      // Taken already; what else it announces is said, as from any host, and not taken.
      if (device.address != device.source && !names.contains(device.address + '\n' + device.source)) {
        RefuseAnnounced(device);
      }
      return;
    }
    if (device.address == device.source) return Take(device.name, device.sourceName);
    if (!IsHostName(device.address)) {
      return RefuseAnnounced(device);
    }
    const std::string key = device.address + '\n' + device.source;
    if (names.contains(key)) return;
    // Entries stay after their look-up ends, so this bounds the whole search, not the look-ups
    // under way: after 256 distinct pairs of name and source, the next is refused even if all have
    // resolved.
    if (names.size() >= kMaxFoundNames) {
      return Refuse(device, "more than " + std::to_string(kMaxFoundNames) + " devices announced host names in this search",
                    "too many names");
    }
    names.emplace(key, true);
    resolver.Resolve(device.address, [self, device](std::optional<asio::ip::address_v4> address, const std::string& problem) {
      // The handler runs on a resolver thread, under the resolver's lock. Posting moves the work
      // to the event loop, where the tables need no lock, and `self` keeps them alive until then.
      asio::post(self->io, [self, device, address, problem] { self->Resolved(device, address, problem); });
    });
  }

  void Resolved(const FoundDevice& device, std::optional<asio::ip::address_v4> address, const std::string& problem) {
    if (closed) return;
    // No longer resolving, so Close() does not report it as late; the entry remains so that a
    // repeated answer starts no second look-up.
    names[device.address + '\n' + device.source] = false;
    if (!address) return Refuse(device, "the name does not resolve: " + problem);
    if (address->to_string() != device.source) {
      return Refuse(device, "the name resolves to " + address->to_string() + ", but the answer came from " + device.source);
    }
    Take(device.address, device.sourceName);
  }

  asio::io_context& io;
  Reporter& reports;
  NameResolver resolver;
  std::vector<FoundTarget> taken;
  std::unordered_set<std::string> sources;   // the addresses taken, or refused as taken already
  std::map<std::string, bool> names;         // name and source, and whether it still resolves
  bool closed = false;
};

FoundTargets::FoundTargets(asio::io_context& io, Reporter& reports) : state(std::make_shared<State>(io, reports)) {}

FoundTargets::~FoundTargets() { state->resolver.Close(); }

void FoundTargets::Add(std::span<const FoundDevice> devices) {
  for (const FoundDevice& device : devices) state->Add(device, state);
}

std::vector<FoundTarget> FoundTargets::Close() {
  // Set first, so that an outcome already posted but not yet run changes nothing once the list is
  // handed over.
  state->closed = true;
  state->resolver.Close();
  for (const auto& [key, resolving] : state->names) {
    if (!resolving) continue;
    const std::string name = key.substr(0, key.find('\n'));
    const std::string source = key.substr(key.find('\n') + 1);
    state->reports.Report("found: " + source + ": not taken", [&] {
      return "found: " + source + " answered announcing \"" + name + "\": not taken: the name did not resolve within the search's wait";
    });
  }
  return std::move(state->taken);
}

}  // namespace obrindel
