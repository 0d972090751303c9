#pragma once

#include <cstddef>
#include <cstdint>

namespace obrindel {

// Built-in figures of the device protocol; the tool has no configuration.
inline constexpr std::uint16_t kDiscoveryPort = 7000;
inline constexpr std::uint16_t kDeviceServicePort = 7101;
inline constexpr const char* kBroadcastAddress = "255.255.255.255";
inline constexpr std::size_t kMaxMessageBytes = 1024;

}  // namespace obrindel
