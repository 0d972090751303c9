#pragma once

#include <cstdint>
#include <string>

namespace obrindel {

// The three requests the host sends, each in the devices' fixed written form.
std::string DiscoveryRequest();
std::string QueryRequest(std::uint16_t replyPort);
std::string ConfigRequest(const std::string& portName, int modeIndex, bool hardwareChecksum,
                          std::uint16_t replyPort);

}  // namespace obrindel
