#pragma once

// Writing to standard output, as the system does it.

#include <cstddef>
#include <string_view>
#include <system_error>

namespace obrindel::ctl {

// How much a pipe takes whole or not at all: a write of whole lines no longer than this leaves no
// half line behind, whenever the program ends.
extern const std::size_t kWholeWrite;

struct Written {
  std::size_t bytes = 0;
  std::error_code error;  // why nothing could be written: its reader has gone, say
};

// Writes what standard output takes of `data`, waiting until it takes something.
Written WriteStandardOutput(std::string_view data);

}  // namespace obrindel::ctl
