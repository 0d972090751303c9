#pragma once

// An environment variable set, or unset, while the object lives, for the programs a test starts
// meanwhile; then put back as it was. The test must have no other thread reading the environment.

#include <cstdlib>
#include <optional>
#include <string>

namespace obrindel::testing {

class ScopedVariable {
 public:
  // `value` nothing: the variable is unset.
  ScopedVariable(std::string name, const std::optional<std::string>& value) : name(std::move(name)) {
    if (const char* before = std::getenv(this->name.c_str())) this->before = before;
    value ? setenv(this->name.c_str(), value->c_str(), 1) : unsetenv(this->name.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { before ? setenv(name.c_str(), before->c_str(), 1) : unsetenv(name.c_str()); }

 private:
  std::string name;
  std::optional<std::string> before;
};

}  // namespace obrindel::testing
