#include "net/SearchTargets.h"

#include "net/DeviceAddress.h"
#include "net/EscapedText.h"
#include "net/InputError.h"
#include "net/MessageText.h"
#include "net/Utf8.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace obrindel {
namespace {

constexpr std::uint32_t kLimitedBroadcast = 0xffffffff;

std::string PrefixText(std::uint32_t first, int prefix) {
  return asio::ip::address_v4(first).to_string() + "/" + std::to_string(prefix);
}

// Why `address` is no place for a search to go, with what to give instead; nothing when it is one.
std::optional<std::string> WhyNoSearchAddress(const asio::ip::address_v4& address) {
  if (address.to_uint() == kLimitedBroadcast) {
    return "the limited broadcast address reaches only the networks of this host's cards: leave --to out, and the search "
           "goes there from every card";
  }
  if (auto why = WhyNotOneHost(address)) return *why + ": give the address of a device, or of the devices' network";
  return std::nullopt;
}

// "10.77.0.0/24": a range's host addresses, all of a /31 or /32's.
SearchTarget ReadRange(std::string_view text, std::size_t slash) {
  const std::string given(text);
  const std::string_view lengthText = text.substr(slash + 1);
  unsigned prefix = 0;
  const auto [end, error] = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), prefix);
  const bool strict = !lengthText.empty() && (lengthText.size() == 1 || lengthText[0] != '0');
  const std::optional<asio::ip::address_v4> network = ParseDottedQuad(text.substr(0, slash));
  if (!network || error != std::errc() || end != lengthText.data() + lengthText.size() || !strict || prefix > 32) {
    throw InputError("--to: " + Quoted(text) + " is no range: give an IPv4 address and a prefix length from " +
                     std::to_string(kWidestPrefix) + " to 32, such as 10.77.0.0/24");
  }
  const std::uint32_t first = network->to_uint();
  const int length = static_cast<int>(prefix);
  // The address classes that reach no one host are /8 or wider: a range that a search takes is
  // wholly of its first address's class. A wider one in such a class is refused for its class
  // first, so that the message does not suggest a narrower range that would be refused too.
  if (auto why = WhyNotOneHost(*network)) {
    throw InputError("--to " + given + ": " + *why + ": give the range of the devices' own network");
  }
  if (length < kWidestPrefix) {
    const std::uint64_t size = std::uint64_t(1) << (32 - length);
    throw InputError("--to " + given + ": the range holds " + Grouped(size) + " addresses, more than one search takes (a /" +
                     std::to_string(kWidestPrefix) + ", " + Grouped(std::uint64_t(1) << (32 - kWidestPrefix)) +
                     " addresses): give the /" + std::to_string(kWidestPrefix) + " ranges where the devices are, one --to each, such as --to " +
                     PrefixText(first & 0xffff0000u, kWidestPrefix));
  }
  const std::uint32_t hostBits = length == 32 ? 0 : (std::uint32_t(1) << (32 - length)) - 1;
  if ((first & hostBits) != 0) {
    throw InputError("--to " + given + ": the address has bits set beyond the prefix: the range is " + PrefixText(first & ~hostBits, length) +
                     "; give that, or " + network->to_string() + " alone");
  }
  const std::uint32_t last = first | hostBits;
  // The first and last address of a range name its network and reach every host on it; a /31
  // has no such addresses (two hosts on a link), a /32 is one host.
  if (length <= 30) return {given, AddressSpan{first + 1, last - 1}};
  return {given, AddressSpan{first, last}};
}

// Resolves every name at once; each must name a place a search may go.
std::map<std::string, asio::ip::address_v4> Resolved(const std::vector<std::string>& names, const LookUpNames& lookUp) {
  const std::map<std::string, LookedUp> outcomes = lookUp(names);
  std::map<std::string, asio::ip::address_v4> addresses;
  for (const std::string& name : names) {
    const LookedUp& outcome = outcomes.at(name);
    if (!outcome.address) throw InputError("--to " + name + ": the name does not resolve: " + outcome.problem);
    const asio::ip::address_v4 address(*outcome.address);
    if (auto why = WhyNoSearchAddress(address)) {
      throw InputError("--to " + name + " resolves to " + address.to_string() + ": " + *why);
    }
    addresses.emplace(name, address);
  }
  return addresses;
}

// "10.70.0.0/24%eth2": `target`, read from the text before "%", through the card after it.
SearchTarget ThroughCard(SearchTarget target, std::string_view card) {
  const std::string given = target.text + "%" + std::string(card);
  if (!target.addresses) throw InputError("--to " + given + ": a card follows an IPv4 address or a range, not a host name");
  // The card is read as a device's is, after an address that is one host's.
  const std::string device = AddressText(target.addresses->first) + "%" + std::string(card);
  const DeviceText read = ReadDeviceText(device);
  if (read.kind == DeviceText::Kind::kRefused) {
    const std::string prefix = device + ": ";
    throw InputError("--to " + given + ": " + EscapeControls(read.problem.starts_with(prefix) ? read.problem.substr(prefix.size()) : read.problem));
  }
  target.text = given;
  target.addresses->cardIndex = read.cardIndex;
  return target;
}

}  // namespace

SearchTarget ReadSearchTarget(std::string_view text) {
  if (!IsUtf8(text)) throw InputError("--to: " + Quoted(text) + " is not UTF-8 text");
  if (const std::size_t percent = text.find('%'); percent != std::string_view::npos) {
    return ThroughCard(ReadSearchTarget(text.substr(0, percent)), text.substr(percent + 1));
  }
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) return ReadRange(text, slash);
  if (const std::optional<asio::ip::address_v4> address = ParseDottedQuad(text)) {
    if (auto why = WhyNoSearchAddress(*address)) throw InputError("--to " + std::string(text) + ": " + *why);
    return {std::string(text), AddressSpan{address->to_uint(), address->to_uint()}};
  }
  if (IsHostName(text)) return {std::string(text), std::nullopt};
  throw InputError("--to: " + Quoted(text) +
                   " is neither an IPv4 address in dotted decimal, a host name, nor a range such as 10.77.0.0/24");
}

std::vector<AddressSpan> SearchSpans(const std::vector<std::string>& values, const LookUpNames& lookUp) {
  std::vector<SearchTarget> targets;
  std::vector<std::string> names;
  for (const std::string& value : values) {
    targets.push_back(ReadSearchTarget(value));
    if (!targets.back().addresses && std::find(names.begin(), names.end(), value) == names.end()) names.push_back(value);
  }
  const std::map<std::string, asio::ip::address_v4> addresses = Resolved(names, lookUp);
  std::vector<AddressSpan> spans;
  for (const SearchTarget& target : targets) {
    if (target.addresses) {
      spans.push_back(*target.addresses);
    } else {
      const std::uint32_t address = addresses.at(target.text).to_uint();
      spans.push_back({address, address, 0});
    }
  }
  // Ranges through one card that overlap or touch become one, so that no address is sent to twice
  // through it in a round.
  std::sort(spans.begin(), spans.end(), [](const AddressSpan& a, const AddressSpan& b) {
    return std::pair(a.cardIndex, a.first) < std::pair(b.cardIndex, b.first);
  });
  std::vector<AddressSpan> merged;
  for (const AddressSpan& span : spans) {
    if (!merged.empty() && merged.back().cardIndex == span.cardIndex && std::uint64_t(span.first) <= std::uint64_t(merged.back().last) + 1) {
      merged.back().last = std::max(merged.back().last, span.last);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace obrindel
