#include "engine/WorkList.h"

#include "engine/Differences.h"
#include "net/DeviceAddress.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace obrindel {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// What a line holds beside its texts, as bits.
enum Flag : std::uint8_t {
  kName = 1,          // `device` is a name's index: a host name not (yet) resolved
  kHasMode = 2,
  kHasChecksum = 4,
  kChecksumOn = 8,
  kUnrecorded = 16,   // `port` is the index of the result a record holds for the line
  kDropped = 32,      // asks for what an earlier line asks
  kFirst = 64,        // the first kept line of its device
};

}  // namespace

struct WorkList::Store {
  // One line, in 24 bytes.
  struct Line {
    std::uint32_t device = 0;  // the IPv4 address, or with kName the index of its name
    std::uint32_t port = kNone;  // the index of its port name
    std::int32_t mode = 0;
    std::uint32_t line = 0;
    std::uint32_t next = kNone;  // the next kept line of its device
    std::uint16_t source = 0;
    std::uint8_t flags = 0;
    std::uint8_t card = 0;  // the index of its card in `cards`; 0: none, as the routes choose
  };

  // Texts that repeat, each kept once.
  class Texts {
   public:
    std::uint32_t Index(std::string_view text) {
      const auto [at, fresh] = indices.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
      if (fresh) texts.push_back(&at->first);
      return at->second;
    }
    const std::string& operator[](std::uint32_t i) const { return *texts[i]; }
    std::size_t Size() const { return texts.size(); }

   private:
    std::unordered_map<std::string, std::uint32_t> indices;
    std::vector<const std::string*> texts;
  };

  // In blocks, so that a long list grows without a copy of it.
  std::deque<Line> lines;
  // The index of an address's text, by line, where AddressText() does not write it.
  std::unordered_map<std::uint32_t, std::uint32_t> addressTexts;
  Texts texts;  // device texts and host names
  Texts ports;
  Texts recorded;
  std::vector<std::string> sources;
  // The cards lines name (ADDRESS%CARD), each once, after the none of lines without one: only
  // this host's cards are read, so they are few.
  std::vector<std::pair<std::string, unsigned>> cards{{std::string(), 0u}};
  // A name's address, by its index in `texts`, once it resolved to one host's.
  std::unordered_map<std::uint32_t, std::uint32_t> resolved;
  std::size_t kept = 0;
  std::size_t devices = 0;

  std::uint8_t CardOf(const DeviceText& read) {
    if (read.card.empty()) return 0;
    for (std::size_t i = 1; i < cards.size(); ++i) {
      if (cards[i].first == read.card) return static_cast<std::uint8_t>(i);
    }
    if (cards.size() > std::numeric_limits<std::uint8_t>::max()) throw std::length_error("more cards named than a host has");
    cards.emplace_back(read.card, read.cardIndex);
    return static_cast<std::uint8_t>(cards.size() - 1);
  }

  // What tells one device from another: its address and card where known, else its text.
  std::pair<bool, std::uint64_t> DeviceKey(const Line& line) const {
    if (!(line.flags & kName)) return {false, line.device | (std::uint64_t{line.card} << 32)};
    const auto address = resolved.find(line.device);
    if (address != resolved.end()) return {false, address->second};
    return {true, line.device};
  }

  std::optional<bool> Checksum(const Line& line) const {
    if (!(line.flags & kHasChecksum)) return std::nullopt;
    return (line.flags & kChecksumOn) != 0;
  }
};

WorkList::WorkList() : store(std::make_unique<Store>()) {}
WorkList::WorkList(WorkList&&) noexcept = default;
WorkList& WorkList::operator=(WorkList&&) noexcept = default;
WorkList::~WorkList() = default;

std::uint16_t WorkList::AddSource(std::string name) {
  store->sources.push_back(std::move(name));
  return static_cast<std::uint16_t>(store->sources.size() - 1);
}

void WorkList::Add(const DeviceText& read, std::uint16_t source, std::uint32_t number, const Setting& setting, std::string_view unrecorded) {
  Store::Line line;
  if (read.kind == DeviceText::Kind::kAddress) {
    line.device = read.address;
    line.card = store->CardOf(read);
    if (read.text != AddressText(read.address)) {
      store->addressTexts.emplace(static_cast<std::uint32_t>(store->lines.size()), store->texts.Index(read.text));
    }
  } else {
    // A name, or a text refused where it was read, which the work refuses again.
    line.flags |= kName;
    line.device = store->texts.Index(read.text);
  }
  if (!unrecorded.empty()) {
    line.flags |= kUnrecorded;
    line.port = store->recorded.Index(unrecorded);
  } else if (setting.port) {
    line.port = store->ports.Index(*setting.port);
  }
  if (setting.mode) {
    line.flags |= kHasMode;
    line.mode = *setting.mode;
  }
  if (setting.checksum) line.flags |= kHasChecksum | (*setting.checksum ? kChecksumOn : 0);
  line.source = source;
  line.line = number;
  store->lines.push_back(line);
}

void WorkList::Append(const WorkList& other) {
  const std::uint16_t sources = static_cast<std::uint16_t>(store->sources.size());
  for (const std::string& source : other.store->sources) store->sources.push_back(source);
  for (std::size_t i = 0; i < other.Size(); ++i) {
    const std::optional<std::string> port = other.PortOf(i);
    const std::string unrecorded = other.UnrecordedOf(i);
    DeviceText read = other.ReadOf(i);
    // A text refused where it was read comes here as a name: kept as one.
    if (read.kind != DeviceText::Kind::kAddress) read.kind = DeviceText::Kind::kName;
    const Store::Line& line = other.store->lines[i];
    Add(read, static_cast<std::uint16_t>(sources + line.source), line.line, {port, other.ModeOf(i), other.ChecksumOf(i)}, unrecorded);
  }
}

std::size_t WorkList::Size() const { return store->lines.size(); }

std::vector<std::string> WorkList::Names() const {
  std::vector<std::string> names;
  std::vector<bool> seen(store->texts.Size());
  for (const Store::Line& line : store->lines) {
    if (!(line.flags & kName) || seen[line.device]) continue;
    seen[line.device] = true;
    const std::string& name = store->texts[line.device];
    if (ReadDeviceText(name).kind == DeviceText::Kind::kName) names.push_back(name);
  }
  return names;
}

void WorkList::Resolved(const std::map<std::string, LookedUp>& names) {
  for (const Store::Line& line : store->lines) {
    if (!(line.flags & kName)) continue;
    const auto name = names.find(store->texts[line.device]);
    if (name == names.end() || !name->second.address) continue;
    if (WhyNotOneHost(asio::ip::address_v4(*name->second.address))) continue;
    store->resolved.emplace(line.device, *name->second.address);
  }
}

std::optional<WorkList::Conflict> WorkList::Distinct(Sameness sameness) {
  std::deque<Store::Line>& lines = store->lines;
  for (Store::Line& line : lines) {
    line.flags &= static_cast<std::uint8_t>(~(kDropped | kFirst));
    line.next = kNone;
  }
  // What each line asks for, worked out once, as the sorts look at each line many times: its
  // device, and whether it is a record's line without a port, in one number; then its port.
  std::vector<std::uint64_t> devices(lines.size());
  std::size_t at = 0;
  for (const Store::Line& line : lines) {
    const auto [named, device] = store->DeviceKey(line);
    devices[at++] = (std::uint64_t{named} << 63) | (device << 1) | ((line.flags & kUnrecorded) != 0);
  }
  const auto portKey = [&](std::uint32_t i) -> std::uint64_t {
    // Lines without a port are each kept, to be refused with the reason.
    if (sameness == Sameness::kDevice || (devices[i] & 1)) return 0;
    const Store::Line& line = lines[i];
    return (std::uint64_t{line.port} << 32) | (line.port == kNone ? i : 0u);
  };
  const auto key = [&](std::uint32_t i) { return std::make_pair(devices[i], portKey(i)); };
  // The lines in order of what they ask for, each group in the order listed.
  std::vector<std::uint32_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (devices[a] != devices[b]) return devices[a] < devices[b];
    return std::make_pair(portKey(a), a) < std::make_pair(portKey(b), b);
  });
  std::optional<Conflict> conflict;
  for (at = 0; at < order.size();) {
    std::size_t end = at + 1;
    while (end < order.size() && key(order[end]) == key(order[at])) ++end;
    Store::Line& before = lines[order[at]];
    const bool compared = sameness != Sameness::kDevice && !(before.flags & kUnrecorded);
    for (std::size_t other = at + 1; other < end; ++other) {
      Store::Line& line = lines[order[other]];
      const bool sameMode = (before.flags & kHasMode) == (line.flags & kHasMode) && before.mode == line.mode;
      const auto checksum = [](const Store::Line& l) { return l.flags & (kHasChecksum | kChecksumOn); };
      if (!compared || (sameMode && checksum(before) == checksum(line))) {
        line.flags |= kDropped;
        continue;
      }
      // A comparison that expects nothing of the checksum setting leaves it to one that does.
      if (sameness == Sameness::kExpectPort && sameMode && !((before.flags & kHasChecksum) && (line.flags & kHasChecksum))) {
        before.flags |= checksum(line);
        line.flags |= kDropped;
        continue;
      }
      if (!conflict || order[other] < conflict->later) conflict = Conflict{order[at], order[other]};
      break;
    }
    at = end;
  }
  if (conflict) return conflict;
  // Each device's kept lines, linked in order.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return (devices[a] >> 1) != (devices[b] >> 1) ? (devices[a] >> 1) < (devices[b] >> 1) : a < b;
  });
  store->kept = store->devices = 0;
  std::optional<std::uint64_t> device;
  std::uint32_t last = kNone;
  for (const std::uint32_t i : order) {
    Store::Line& line = lines[i];
    if (line.flags & kDropped) continue;
    ++store->kept;
    const std::uint64_t key = devices[i] >> 1;
    if (device != key) {
      device = key;
      line.flags |= kFirst;
      ++store->devices;
    } else {
      lines[last].next = i;
    }
    last = i;
  }
  return std::nullopt;
}

bool WorkList::Kept(std::size_t i) const { return !(store->lines[i].flags & kDropped); }
bool WorkList::FirstOfDevice(std::size_t i) const { return (store->lines[i].flags & kFirst) != 0; }
std::size_t WorkList::NextOfDevice(std::size_t i) const {
  const std::uint32_t next = store->lines[i].next;
  return next == kNone ? Size() : next;
}
std::size_t WorkList::KeptCount() const { return store->kept; }
std::size_t WorkList::DeviceCount() const { return store->devices; }

std::string WorkList::DeviceOf(std::size_t i) const {
  const Store::Line& line = store->lines[i];
  if (line.flags & kName) return store->texts[line.device];
  const auto text = store->addressTexts.find(static_cast<std::uint32_t>(i));
  return text == store->addressTexts.end() ? AddressText(line.device) : store->texts[text->second];
}

DeviceText WorkList::ReadOf(std::size_t i) const {
  const Store::Line& line = store->lines[i];
  if (!(line.flags & kName)) {
    const auto& [card, cardIndex] = store->cards[line.card];
    return {DeviceText::Kind::kAddress, line.device, {}, DeviceOf(i), card, cardIndex};
  }
  DeviceText read = ReadDeviceText(store->texts[line.device]);
  if (const auto address = store->resolved.find(line.device); address != store->resolved.end()) {
    read.kind = DeviceText::Kind::kAddress;
    read.address = address->second;
  }
  return read;
}

bool WorkList::HasAddress(std::size_t i) const { return !store->DeviceKey(store->lines[i]).first; }

std::string WorkList::OriginOf(std::size_t i) const {
  const Store::Line& line = store->lines[i];
  const std::string& source = store->sources[line.source];
  return line.line == 0 ? source : source + ":" + std::to_string(line.line);
}

bool WorkList::HasLine(std::size_t i) const { return store->lines[i].line != 0; }

std::optional<std::string> WorkList::PortOf(std::size_t i) const {
  const Store::Line& line = store->lines[i];
  if (line.port == kNone || (line.flags & kUnrecorded)) return std::nullopt;
  return store->ports[line.port];
}

std::optional<int> WorkList::ModeOf(std::size_t i) const {
  const Store::Line& line = store->lines[i];
  if (!(line.flags & kHasMode)) return std::nullopt;
  return line.mode;
}

std::optional<bool> WorkList::ChecksumOf(std::size_t i) const { return store->Checksum(store->lines[i]); }

std::string WorkList::UnrecordedOf(std::size_t i) const {
  const Store::Line& line = store->lines[i];
  return line.flags & kUnrecorded ? store->recorded[line.port] : std::string();
}

Result WorkList::ResultOf(std::size_t i, bool withChange) const {
  Result result;
  result.device = DeviceOf(i);
  result.read = ReadOf(i);
  if (HasLine(i)) result.origin = OriginOf(i);
  if (withChange) {
    result.change = PortChange{PortOf(i).value_or(std::string()), ModeOf(i).value_or(0), ChecksumOf(i)};
    result.checksumSent = result.change->checksum;
  }
  result.line = i;
  result.deviceNumber = i;
  return result;
}

std::vector<Expected> WorkList::ExpectedOf(std::size_t first) const {
  std::vector<Expected> expected;
  for (std::size_t i = first; i < Size(); i = NextOfDevice(i)) {
    const std::string unrecorded = UnrecordedOf(i);
    if (!unrecorded.empty()) {
      expected.push_back({{}, 0, std::nullopt, unrecorded, OriginOf(i)});
      continue;
    }
    expected.push_back({PortOf(i).value_or(std::string()), ModeOf(i).value_or(0), ChecksumOf(i)});
  }
  return expected;
}

}  // namespace obrindel
