// A datagram at the discovery listener: read for its "ipAddr" alone, which must agree with what a
// decoded message holds; checked, then offered to the device list. Whatever is listed must be a
// dotted quad or a host name by an independent statement of the rules, and no resolver may read it
// as another address.
#include "net/DeviceAnnouncement.h"
#include "net/MessageReader.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <regex>

namespace {

bool LooksListable(const std::string& text) {
  static const std::regex dottedQuad(R"(^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$)");
  static const std::regex hostName(R"(^([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)*[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$)");
  static const std::regex numericLast(R"((^|\.)([0-9]+|0[xX][0-9A-Fa-f]*)$)");
  if (std::regex_match(text, dottedQuad)) return true;
  return text.size() <= 253 && std::regex_match(text, hostName) && !std::regex_search(text, numericLast);
}

// What the C library's address parser, which resolvers use first, makes of the text.
bool ReadAsAnotherAddress(const std::string& text) {
  in_addr parsed{};
  if (inet_aton(text.c_str(), &parsed) == 0) return false;
  char written[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &parsed, written, sizeof written);
  return text != written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const obrindel::Announcement announced = obrindel::ReadAnnouncement(payload);
  using Outcome = obrindel::Announcement::Outcome;

  // The announcement as a decoded message has it.
  const auto answer = obrindel::DecodeMessage(payload);
  if (!answer) {
    if (announced.outcome != Outcome::kNotAMessage) std::abort();
    return 0;
  }
  const auto ipAddr = answer->find("ipAddr");
  if (ipAddr == answer->end()) {
    if (announced.outcome != Outcome::kNoAddress) std::abort();
    return 0;
  }
  if (!ipAddr->is_string()) {
    if (announced.outcome != Outcome::kNotText) std::abort();
    return 0;
  }
  const std::string& text = ipAddr->get_ref<const std::string&>();
  const bool listable = announced.outcome == Outcome::kAddress;
  if (!listable && announced.outcome != Outcome::kNotAnAddress) std::abort();
  if (announced.address != text || listable != LooksListable(text)) std::abort();
  if (listable && (text.find('\0') != std::string::npos || ReadAsAnotherAddress(text))) std::abort();

  // Listed once, after what was there.
  obrindel::DeviceList devices;
  devices.Add("10.0.0.1");
  if (!listable) return 0;
  const auto added = devices.Add(announced.address);
  const bool isNew = announced.address != "10.0.0.1";
  if ((added == obrindel::DeviceList::AddResult::kAdded) != isNew) std::abort();
  if (devices.Addresses().size() != (isNew ? 2u : 1u) || devices.Add(announced.address) != obrindel::DeviceList::AddResult::kListed) {
    std::abort();
  }
  return 0;
}
