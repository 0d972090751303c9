#include "DeviceAnnouncement.h"

#include <algorithm>
#include <stdexcept>

namespace obrindel {

bool AddAnnouncedDevice(const nlohmann::json& answer, std::vector<std::string>& devices) {
  const auto address = answer.find("ipAddr");
  if (address == answer.end()) return false;
  if (!address->is_string()) throw std::runtime_error("\"ipAddr\" is not text: " + address->dump());
  const auto& text = address->get_ref<const std::string&>();
  if (std::find(devices.begin(), devices.end(), text) != devices.end()) return false;
  devices.push_back(text);
  return true;
}

}  // namespace obrindel
