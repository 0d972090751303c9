#pragma once

#include <asio/ip/address_v4.hpp>
#include <string>

namespace obrindel {

// The first IPv4 address that the host name `name` resolves to. Blocks for as long as the resolver
// takes, so it is called away from any thread that must stay responsive. Throws std::system_error
// when the name does not resolve.
asio::ip::address_v4 ResolveHostName(const std::string& name);

}  // namespace obrindel
