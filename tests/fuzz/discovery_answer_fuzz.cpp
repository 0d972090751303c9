// A datagram at the discovery listener: decoded, then offered to the device list.
#include "net/DeviceAnnouncement.h"
#include "net/MessageReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  obrindel::DeviceList devices;
  devices.Add("10.0.0.1");
  try {
    const auto answer = obrindel::ReadMessage({reinterpret_cast<const char*>(data), size});
    const bool added = obrindel::AddAnnouncedDevice(answer, devices);
    // Added exactly when the answer carries text not listed before, and never twice.
    const auto& listed = devices.Addresses();
    if (added != (listed.size() == 2)) std::abort();
    if (added && (listed[1] != answer["ipAddr"].get<std::string>() || listed[1] == listed[0])) std::abort();
  } catch (const std::runtime_error&) {
    if (devices.Addresses().size() != 1) std::abort();
  }
  return 0;
}
