#pragma once

#include "net/DeviceText.h"

#include <asio/ip/address_v4.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace obrindel {

// What a device's address may look like, announced or typed: an IPv4 address in strict dotted
// decimal, or a host name by the rules of DNS. Anything else, a look-alike with an invisible or
// extra character or a number that a resolver would read in octal or hex included, is refused.

// Four decimal parts from 0 to 255, without leading zeros, and nothing else.
std::optional<asio::ip::address_v4> ParseDottedQuad(std::string_view text);

// At most 253 characters in dot-separated labels of 1 to 63 letters, digits and hyphens, no label
// starting or ending with a hyphen, and a last label that is not a number (decimal or 0x hex),
// so that no resolver reads the name as an address.
bool IsHostName(std::string_view text);

inline bool IsDeviceAddress(std::string_view text) { return ParseDottedQuad(text) || IsHostName(text); }

// A device is one host: why `address` can be none (a multicast or broadcast address reaches many
// devices at once, 0.0.0.0/8 and 240.0.0.0/4 none), or nothing when it can be one. A subnet's own
// broadcast address cannot be told from the address alone; sending to it fails.
std::optional<std::string> WhyNotOneHost(const asio::ip::address_v4& address);

// The longest card name taken after "%": Windows' names of cards run to 256 characters.
inline constexpr std::size_t kMaxCardNameBytes = 1024;

// What a device text names, read once (net/DeviceText.h): an address or a host name, or an address
// followed by "%" and the name of a card of this host (on Windows its index too). The card is looked
// up now, through the system; a card this host lacks refuses the text.
DeviceText ReadDeviceText(std::string_view text);

// "ADDRESS%CARD", or `address` alone without a card.
std::string DeviceName(std::string_view address, std::string_view card);

// `address` in dotted decimal; as asio's to_string(), without its formatted printing.
std::string AddressText(std::uint32_t address);

}  // namespace obrindel
