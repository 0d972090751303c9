#include "net/LocalInterfaces.h"

#include "net/windows/Adapters.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace obrindel {

std::vector<LocalAddress> ReadLocalAddresses() {
  std::vector<LocalAddress> addresses;
  for (AdapterAddress& adapter : ReadAdapterAddresses()) addresses.push_back(std::move(adapter.local));
  return addresses;
}

// The card's friendly name ("Ethernet 2"), the one people see in Windows' settings, rather than
// the system's own ("ethernet_32769").
std::string CardName(unsigned index) {
  try {
    for (AdapterAddress& adapter : ReadAdapterAddresses()) {
      if (adapter.cardIndex == index) return std::move(adapter.local.card);
    }
  } catch (const std::system_error&) {
    // As for a card that is gone: no name.
  }
  return {};
}

namespace {

// The adapter named `card`, by its friendly name or its index in decimal. Read again at most once
// a second: a device file may name a card on each of a million lines.
std::optional<AdapterAddress> FindAdapter(const std::string& card) {
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point readAt{};
  static std::vector<AdapterAddress> adapters;
  const bool number = !card.empty() && card.size() <= 9 && card.find_first_not_of("0123456789") == std::string::npos;
  const std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (adapters.empty() || now - readAt >= std::chrono::seconds(1)) {
    readAt = now;
    try {
      adapters = ReadAdapterAddresses();
    } catch (const std::system_error&) {
      adapters.clear();  // as for a card that is not there
    }
  }
  for (const AdapterAddress& adapter : adapters) {
    if (adapter.local.card == card || (number && std::to_string(adapter.cardIndex) == card)) return adapter;
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> CardIndex(const std::string& card) {
  const std::optional<AdapterAddress> adapter = FindAdapter(card);
  if (!adapter) return std::nullopt;
  return adapter->cardIndex;
}

bool IsLoopbackCard(const std::string& card) {
  const std::optional<AdapterAddress> adapter = FindAdapter(card);
  return adapter && adapter->local.loopback;
}

}  // namespace obrindel
