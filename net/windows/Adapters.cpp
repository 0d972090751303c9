/*
 * Reads the IPv4 addresses of all cards from GetAdaptersAddresses() into a buffer that grows until
 * the list fits, then walks the cards and, within each, its unicast addresses. Each address
 * becomes an entry of its own that carries its card's index, name, state and type, so a card with
 * two addresses appears twice.
 */
#include "net/windows/Adapters.h"

#include "net/windows/WideText.h"
#include "net/windows/WindowsError.h"

#include <memory>
#include <string>
#include <system_error>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

namespace obrindel {
namespace {

constexpr ULONG kFirstGuessBytes = 16 * 1024;  // what Microsoft suggests starting with
constexpr int kTries = 4;  // cards added between the call that sizes the list and the one that fills it

// Windows has no flag for it: every card but the loopback, tunnels and point-to-point links
// reaches its network's other hosts with a broadcast.
bool CanBroadcast(ULONG type) {
  return type != IF_TYPE_SOFTWARE_LOOPBACK && type != IF_TYPE_TUNNEL && type != IF_TYPE_PPP;
}

}  // namespace

std::vector<AdapterAddress> ReadAdapterAddresses() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = kFirstGuessBytes;
  std::unique_ptr<std::byte[]> list;
  // Starts as an overflow so that the loop makes its first try.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < kTries && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    list = std::make_unique<std::byte[]>(size);
    // When the buffer is too small, the call sets `size` to the bytes needed, and the next pass
    // allocates that many. If the last try still falls short, the overflow is thrown as an error
    // below.
    result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.get()), &size);
  }
  // No addresses at all is an ordinary answer, not a failure.
  if (result == ERROR_NO_DATA) return {};
  if (result != NO_ERROR) throw std::system_error(WindowsError(result), "GetAdaptersAddresses");

  std::vector<AdapterAddress> addresses;
  // The entries link to one another inside `list`, which must live until the walk ends.
  for (const auto* card = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.get()); card != nullptr; card = card->Next) {
    const std::string name = Utf8(card->FriendlyName);
    for (const IP_ADAPTER_UNICAST_ADDRESS* entry = card->FirstUnicastAddress; entry != nullptr; entry = entry->Next) {
      const SOCKADDR* socketAddress = entry->Address.lpSockaddr;
      if (socketAddress == nullptr || socketAddress->sa_family != AF_INET) continue;
      const auto* address = reinterpret_cast<const sockaddr_in*>(socketAddress);
      AdapterAddress adapter;
      adapter.cardIndex = card->IfIndex;
      LocalAddress& local = adapter.local;
      local.card = name;
      local.address = asio::ip::address_v4(ntohl(address->sin_addr.s_addr));
      local.up = card->OperStatus == IfOperStatusUp;
      local.loopback = card->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      local.broadcast = CanBroadcast(card->IfType);
      // An IPv4 prefix has at most 32 bits; a larger value, such as 255, is taken as 32.
      local.prefixLength = entry->OnLinkPrefixLength <= 32 ? entry->OnLinkPrefixLength : 32;
      if (local.broadcast) local.broadcastAddress = NetworkBroadcastAddress(local.address, local.prefixLength);
      addresses.push_back(std::move(adapter));
    }
  }
  return addresses;
}

}  // namespace obrindel
