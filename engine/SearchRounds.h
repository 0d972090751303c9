#pragma once

// The search of `find` and of --found, on the run's loop: a broadcast from every local address,
// or, with --to, a sweep of the given addresses at a rate; in one round or several, whose answers
// the caller merges. The wait counts from the first round's last datagram, the rounds spread over
// it: round k starts k/N of the wait after that, or when the round before it has sent its last
// datagram if that is later; and the search ends when the wait is over, but never sooner than a
// round's share of the wait after the last round's last datagram. With a broadcast, whose round
// takes no time, that is N searches evenly over the wait.

#include "engine/DeviceEngine.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace asio {
class io_context;
}

namespace obrindel {

struct SearchPlan {
  std::vector<AddressSpan> spans;  // where a sweep goes; none: a broadcast from every local address
  double perSecond = 1;            // a sweep's rate, in datagrams a second
  int rounds = 1;
  std::chrono::milliseconds wait{1000};
};

class SearchRounds {
 public:
  // Where the search is: its round (from 1), and in that round's sweep how many of how many
  // addresses were sent to; `waiting` once every round has gone.
  struct Progress {
    int round = 0;
    std::uint64_t sent = 0;
    std::uint64_t addresses = 0;
    bool waiting = false;
  };

  // Where no round of the search could go: the addresses of a sweep that no datagram went to, or
  // the addresses of this host's cards that no broadcast went from.
  struct Unreached {
    std::vector<AddressSpan> addresses;
    std::vector<std::string> cards;
  };

  // `ended` is called on the loop once the search's wait is over.
  SearchRounds(asio::io_context& io, DeviceEngine& engine, SearchPlan plan, std::function<void()> ended);
  SearchRounds(const SearchRounds&) = delete;
  SearchRounds& operator=(const SearchRounds&) = delete;
  ~SearchRounds();

  void Start();
  // No further round starts, and `ended` is not called. A sweep under way stops only with the
  // engine's sending.
  void Stop();
  Progress Now() const;
  // Once the search has ended.
  const Unreached& Missed() const;

 private:
  struct State;
  std::shared_ptr<State> state;
};

// How many addresses `spans` hold.
std::uint64_t AddressCount(const std::vector<AddressSpan>& spans);

}  // namespace obrindel
