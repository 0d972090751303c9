#pragma once

#include <asio/ip/address_v4.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace obrindel {

// Resolves host names on threads of their own, a few at a time, so that no caller ever waits on a
// name server. Abandoning costs nothing: a look-up that waits is dropped, and one under way no
// longer takes a place among the few, so that names asked for later do not wait behind names
// nobody wants any more. Close() returns at once; a look-up still under way then delivers
// nothing, and its thread ends by itself when the system's resolver answers.
class NameResolver {
 public:
  // The address the name resolved to, or nothing and why. Runs on a resolver thread, never after
  // the look-up was cancelled or Close() has returned; it must not wait.
  using Done = std::function<void(std::optional<asio::ip::address_v4> address, const std::string& problem)>;
  using LookUpId = std::uint64_t;

  // At most `parallel` look-ups that somebody still waits for run at once.
  explicit NameResolver(std::size_t parallel = 16);
  NameResolver(const NameResolver&) = delete;
  NameResolver& operator=(const NameResolver&) = delete;
  ~NameResolver();

  LookUpId Resolve(std::string name, Done done);
  // Nothing comes of look-up `id` any more. Safe from any thread.
  void Cancel(LookUpId id);
  void Close();

  // Threads may wait on silent name servers for look-ups nobody wants; at most this many exist at
  // once, and further look-ups wait for one to end.
  static constexpr std::size_t kMaxThreads = 64;

 private:
  struct State;
  std::shared_ptr<State> state;
};

}  // namespace obrindel
