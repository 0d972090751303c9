#pragma once

#include <string>
#include <vector>

namespace obrindel {

// The IPv4 addresses that `hostName` resolves to, in the resolver's order, without repeats.
// Throws std::system_error when the name does not resolve.
std::vector<std::string> ResolveHostAddresses(const std::string& hostName);

// The IPv4 addresses of the interfaces that are up, can broadcast and are not loopback,
// in interface order. Throws std::system_error when the interfaces cannot be read.
std::vector<std::string> BroadcastInterfaceAddresses();

// `addresses` followed by each of `more` that it does not hold yet.
std::vector<std::string> AppendNewAddresses(std::vector<std::string> addresses,
                                            const std::vector<std::string>& more);

}  // namespace obrindel
