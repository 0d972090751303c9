#include "net/DeviceAnnouncement.h"

#include <stdexcept>

namespace obrindel {

bool DeviceList::Add(const std::string& address) {
  if (!listed.insert(address).second) return false;
  addresses.push_back(address);
  return true;
}

void DeviceList::Clear() {
  addresses.clear();
  listed.clear();
}

bool AddAnnouncedDevice(const nlohmann::json& answer, DeviceList& devices) {
  const auto address = answer.find("ipAddr");
  if (address == answer.end()) return false;
  if (!address->is_string()) throw std::runtime_error("\"ipAddr\" is not text: " + address->dump());
  return devices.Add(address->get_ref<const std::string&>());
}

}  // namespace obrindel
