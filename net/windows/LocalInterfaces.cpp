#include "net/LocalInterfaces.h"

#include "net/windows/Adapters.h"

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

}  // namespace obrindel
