#include "net/LocalInterfaces.h"

#include "net/windows/Adapters.h"

#include <string>
#include <system_error>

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

std::optional<unsigned> CardIndex(const std::string& card) {
  const bool number = !card.empty() && card.size() <= 9 && card.find_first_not_of("0123456789") == std::string::npos;
  try {
    for (const AdapterAddress& adapter : ReadAdapterAddresses()) {
      if (adapter.local.card == card || (number && std::to_string(adapter.cardIndex) == card)) return adapter.cardIndex;
    }
  } catch (const std::system_error&) {
    // As for a card that is not there.
  }
  return std::nullopt;
}

}  // namespace obrindel
