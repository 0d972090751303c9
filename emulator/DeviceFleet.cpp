/*
 * Decides what a device does with each datagram. Handle rejects malformed requests, then applies
 * the silent, device limit, ignored-first and loss rules in that order, and only then builds an
 * answer, which the caller sends after the returned delay. Request counts and private tables stay
 * in the devices map between calls, so earlier requests shape later replies.
 */
#include "emulator/DeviceFleet.h"

#include "emulator/DeviceMessages.h"
#include "net/MessageReader.h"
#include "net/MessageWriter.h"

namespace obrindel::emulator {
namespace {

// SplitMix64's finaliser: spreads every input bit over the whole result.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

Reply Stray(std::string why) {
  Reply reply;
  reply.fate = Reply::Fate::kStray;
  reply.stray = std::move(why);
  return reply;
}

Reply Unanswered(Reply::Fate fate) {
  Reply reply;
  reply.fate = fate;
  return reply;
}

}  // namespace

DeviceFleet::DeviceFleet(DeviceTable table, ServiceRules chosen)
    : initial(std::move(table)), rules(std::move(chosen)), initialQueryAnswer(WriteMessage(initial.QueryAnswer())) {}

Reply DeviceFleet::Handle(const asio::ip::address_v4& address, std::string_view payload) {
  const std::optional<nlohmann::json> request = DecodeMessage(payload);
  if (!request) return Stray(DecodeFailure(payload));
  const auto port = request->find("port");
  // Checked before the fleet is touched, so a stray datagram neither creates a device nor counts
  // as a request. The range also keeps the later narrowing to 16 bits exact: 65536 would become 0.
  if (port == request->end() || !port->is_number_unsigned() || *port == 0 || *port > 65535) {
    return Stray("request names no reply port");
  }
  const auto method = request->find("method");
  const bool query = method != request->end() && *method == "GET";
  if (!query && (method == request->end() || *method != "POST")) return Stray("neither GET nor POST");

  if (rules.silent.contains(address)) return Unanswered(Reply::Fate::kSilent);
  auto known = devices.find(address.to_uint());
  if (known == devices.end()) {
    // The limit stops only new addresses; known devices are still served.
    if (devices.size() >= rules.maxDevices) return Unanswered(Reply::Fate::kTooManyDevices);
    known = devices.emplace(address.to_uint(), Device()).first;
  }
  Device& device = known->second;
  // Numbers start at 0 and count unanswered requests too: with ignoreFirst 2, numbers 0 and 1 are
  // ignored and 2 is the first that can be answered.
  const std::uint64_t number = device.requests++;
  if (number < rules.ignoreFirst) return Unanswered(Reply::Fate::kIgnoredFirst);
  if (Lost(address, number)) return Unanswered(Reply::Fate::kLost);

  Reply reply;
  reply.fate = Reply::Fate::kAnswered;
  reply.replyPort = port->get<std::uint16_t>();
  if (query) {
    reply.answer = device.table ? WriteMessage(device.table->QueryAnswer()) : initialQueryAnswer;
  } else {
    reply.answer = Configure(address, device, *request);
  }
  const auto slow = rules.slow.find(address);
  reply.delay = slow != rules.slow.end() ? slow->second : rules.delay;
  return reply;
}

// Drawn from the seed, the device and the request's number at that device, so that the same
// requests go unanswered on every run whatever the order in which devices are asked.
bool DeviceFleet::Lost(const asio::ip::address_v4& device, std::uint64_t request) const {
  if (rules.unansweredShare <= 0) return false;
  const std::uint64_t draw = Mix(rules.seed ^ Mix((std::uint64_t{device.to_uint()} << 32) ^ request));
  // The top 53 bits fit a double exactly and scale to at least 0 and below 1, so a share of 1
  // loses every request.
  constexpr double kScale = 1.0 / static_cast<double>(std::uint64_t{1} << 53);
  return static_cast<double>(draw >> 11) * kScale < rules.unansweredShare;
}

std::string DeviceFleet::Configure(const asio::ip::address_v4& address, Device& device, const nlohmann::json& request) {
  // A refusal outranks a chosen code, and neither creates a table, so later queries show no
  // change.
  if (rules.refuse.contains(address)) return WriteMessage(ConfigAnswer(kRefusalCode, rules.refuseMsg));
  if (rules.postCode) return WriteMessage(ConfigAnswer(*rules.postCode, rules.postMsg));
  if (!device.table) device.table = std::make_unique<DeviceTable>(initial);
  return WriteMessage(device.table->Configure(request));
}

}  // namespace obrindel::emulator
