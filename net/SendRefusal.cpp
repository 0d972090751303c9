#include "net/SendRefusal.h"

#include <asio/error.hpp>

namespace obrindel {

bool IsRefusedForNow(const std::error_code& error) {
  // Asio's codes compare as codes of its own category; the others by their generic meaning, which
  // tells "would block" and "try again" apart on Windows though not on Linux.
  return error == asio::error::would_block || error == asio::error::try_again || error == asio::error::no_buffer_space ||
         error == std::errc::operation_would_block || error == std::errc::resource_unavailable_try_again ||
         error == std::errc::no_buffer_space;
}

}  // namespace obrindel
