#pragma once

#include <stdexcept>

namespace obrindel {

// Thrown for input that cannot be used; the text names what and why.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace obrindel
