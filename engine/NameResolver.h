#pragma once

#include <asio/ip/address_v4.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace obrindel {

// Resolves host names on threads of its own, a few at a time, so that no caller ever waits on a
// name server. Abandoning costs nothing: Close() returns at once, and a look-up still under way
// then delivers nothing; its thread ends by itself when the resolver answers.
class NameResolver {
 public:
  // The address the name resolved to, or nothing and why. Runs on a resolver thread, never after
  // Close() has returned; it must not wait.
  using Done = std::function<void(std::optional<asio::ip::address_v4> address, const std::string& problem)>;

  explicit NameResolver(std::size_t parallel = 16);
  NameResolver(const NameResolver&) = delete;
  NameResolver& operator=(const NameResolver&) = delete;
  ~NameResolver();

  void Resolve(std::string name, Done done);
  void Close();

 private:
  struct State;
  std::shared_ptr<State> state;
};

}  // namespace obrindel
