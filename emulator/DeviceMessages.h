#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace obrindel::emulator {

// What a device sends, member by member in the order devices write them.

// One port in a query answer; the address members are placeholders that the tool only stores.
nlohmann::ordered_json PortEntry(std::string_view name, const nlohmann::json& mode,
                                 std::optional<bool> hardwareChecksum = std::nullopt,
                                 std::string_view ip = "192.0.2.10");

// The answer to a query, listing `ports` (a JSON array of port entries).
nlohmann::ordered_json QueryAnswer(nlohmann::ordered_json ports);

// The answer to a configuration.
nlohmann::ordered_json ConfigAnswer(const nlohmann::json& code, const nlohmann::json& msg);

// A discovery answer announcing `address`.
nlohmann::ordered_json DiscoveryAnswer(std::string_view address);

}  // namespace obrindel::emulator
