#pragma once

#include <system_error>

namespace obrindel {

// Errors as Windows numbers them (GetLastError(), WSAGetLastError(), the results of the IP Helper
// calls), each with the system's own text: the standard library's system category here knows the
// text of few of the sockets' numbers.
const std::error_category& WindowsErrors();

std::error_code WindowsError(unsigned long code);

// The calling thread's last sockets error.
std::error_code LastSocketError();

}  // namespace obrindel
