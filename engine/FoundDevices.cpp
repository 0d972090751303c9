/*
 * Keeps the answers to one search in a DeviceList and tells the caller, batch by batch, how to
 * change the list it shows.
 */
#include "engine/FoundDevices.h"

namespace obrindel {

void FoundDevices::StartSearch() { devices.Clear(); }

FoundDevices::Change FoundDevices::Add(std::span<const std::string> addresses) {
  Change change;
  // Read before the loop, which fills the list: only a batch that finds it empty replaces.
  change.replace = devices.Addresses().empty();
  for (const std::string& address : addresses) {
    switch (devices.Add(address)) {
      case DeviceList::AddResult::kAdded:
        change.added.push_back(address);
        break;
      case DeviceList::AddResult::kListed:
        break;
      case DeviceList::AddResult::kFull:
        change.refused.push_back(address);
        break;
    }
  }
  return change;
}

bool FoundDevices::EndSearch() const { return devices.Addresses().empty(); }

}  // namespace obrindel
