#pragma once

#include <cstdint>

namespace obrindel {

// A socket as the operating system names it, for the few calls that go past Asio: a descriptor on
// Linux, a SOCKET handle on Windows.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

}  // namespace obrindel
