#pragma once

#include <fstream>
#include <string>

namespace obrindel::testing {

// A setting of the test's namespace, `value` while this lives, then what it was before.
class NamespaceSetting {
 public:
  NamespaceSetting(const char* setting, const std::string& value) : setting(setting) {
    std::getline(std::ifstream(setting), before);
    std::ofstream(setting) << value << "\n";
  }
  NamespaceSetting(const NamespaceSetting&) = delete;
  NamespaceSetting& operator=(const NamespaceSetting&) = delete;
  ~NamespaceSetting() { std::ofstream(setting) << before << "\n"; }

 private:
  const char* setting;
  std::string before;
};

// The test's namespace gives sockets bound to port 0 ports of `range` ("40000 40999").
class EphemeralRange : public NamespaceSetting {
 public:
  explicit EphemeralRange(const std::string& range) : NamespaceSetting("/proc/sys/net/ipv4/ip_local_port_range", range) {}
};

}  // namespace obrindel::testing
