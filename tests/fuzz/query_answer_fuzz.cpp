// A datagram at the reply receiver, read as a query answer into the interface table.
#include "net/InterfaceTable.h"
#include "net/MessageReader.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  obrindel::NetInfos table;
  std::vector<std::string> names;
  try {
    const auto answer = obrindel::ReadMessage({reinterpret_cast<const char*>(data), size});
    obrindel::ReadNetIfConfig(answer, table, names);
    if (!names.empty()) obrindel::CheckedModeIndex(table.at(names.front()));
  } catch (const std::runtime_error&) {
  }
  // Whatever was read, and however far: every listed name has its record, and nothing else does.
  for (const auto& name : names) {
    if (table.count(name) != 1) std::abort();
  }
  if (table.size() > names.size()) std::abort();
  return 0;
}
