#pragma once

#include <system_error>

namespace obrindel {

// Whether a send failed only because the system had no room for the datagram just then (its
// buffers are full, or the socket would block), so that the same datagram may go a moment later.
// Taken by what the error means, whichever category it comes in: Asio's, the standard library's
// for a system call's errno, or Windows' own numbers.
bool IsRefusedForNow(const std::error_code& error);

}  // namespace obrindel
