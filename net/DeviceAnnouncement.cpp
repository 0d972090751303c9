#include "net/DeviceAnnouncement.h"

#include "net/DeviceAddress.h"

namespace obrindel {

Announcement ReadAnnouncement(const nlohmann::json& answer) {
  const auto address = answer.find("ipAddr");
  if (address == answer.end()) return {Announcement::Outcome::kNoAddress, {}};
  if (!address->is_string()) return {Announcement::Outcome::kNotText, {}};
  const auto& text = address->get_ref<const std::string&>();
  if (!IsDeviceAddress(text)) return {Announcement::Outcome::kNotAnAddress, text};
  return {Announcement::Outcome::kAddress, text};
}

DeviceList::AddResult DeviceList::Add(std::string_view address) {
  if (listed.contains(address)) return AddResult::kListed;
  if (addresses.size() >= kCapacity) return AddResult::kFull;
  listed.insert(addresses.emplace_back(address));
  return AddResult::kAdded;
}

void DeviceList::Clear() {
  listed.clear();
  addresses.clear();
}

}  // namespace obrindel
