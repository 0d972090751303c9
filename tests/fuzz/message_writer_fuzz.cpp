// Any typed port name goes out as one pure-ASCII message that reads back as typed.
#include "net/MessageWriter.h"
#include "net/Requests.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  std::string request;
  try {
    request = obrindel::ConfigRequest(name, 1, true, 4000);
  } catch (const std::invalid_argument&) {
    return 0;  // not UTF-8, which no text field holds
  }
  for (const char c : request) {
    if (c < 0x20 || c > 0x7e) std::abort();
  }
  if (nlohmann::json::parse(request)["netIfConfig"][0]["name"] != name) std::abort();
  return 0;
}
