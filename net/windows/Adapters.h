#pragma once

#include "net/LocalInterfaces.h"

#include <vector>

namespace obrindel {

// One IPv4 address of a card, with the card's index as packet information names it.
struct AdapterAddress {
  unsigned cardIndex = 0;
  LocalAddress local;
};

// Every IPv4 address of every card, from GetAdaptersAddresses, in the system's order. Throws
// std::system_error when the cards cannot be read.
std::vector<AdapterAddress> ReadAdapterAddresses();

}  // namespace obrindel
