/*
 * Chains the rounds of a search through callbacks: Round() sends, AllSent() sets the timer, and
 * the timer starts the next round or reports the end. Engine and timer callbacks hold the state
 * weakly and check `stopped`, so one that comes late does nothing.
 */
#include "ctl/SearchRounds.h"

#include "ctl/SearchTargets.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <algorithm>

namespace obrindel::ctl {

using Clock = std::chrono::steady_clock;

struct SearchRounds::State : std::enable_shared_from_this<State> {
  State(asio::io_context& io, DeviceEngine& engine, SearchPlan plan, std::function<void()> ended)
      : engine(engine), plan(std::move(plan)), ended(std::move(ended)), timer(io) {
    // The parameter `plan` hides the member and has been moved from, hence `this->`; with no spans
    // the count is 0.
    progress.addresses = AddressCount(this->plan.spans);
    // Share() divides by this, so it must not be zero.
    this->plan.rounds = std::max(this->plan.rounds, 1);
  }

  // The wait's share of one round.
  Clock::duration Share() const { return std::chrono::duration_cast<Clock::duration>(plan.wait) / plan.rounds; }

  void Round() {
    ++progress.round;
    progress.sent = 0;
    if (plan.spans.empty()) {
      engine.Search();
      return AllSent();
    }
    // The engine may call back after this object is gone, when the run ended before the sweep.
    engine.Sweep(plan.spans, plan.perSecond, [weak = weak_from_this()](std::uint64_t sent, bool finished) {
      const std::shared_ptr<State> self = weak.lock();
      if (!self || self->stopped) return;
      self->progress.sent = sent;
      if (finished) self->AllSent();
    });
  }

  // The round's last datagram has gone: the next round, or the end, is due.
  void AllSent() {
    const auto now = Clock::now();
    if (progress.round == 1) waitFrom = now;
    Clock::time_point next;
    const bool last = progress.round >= plan.rounds;
    if (last) {
      progress.waiting = true;
      // With a 1000 ms wait and 4 rounds, a last round sent 900 ms after `waitFrom` ends the
      // search at 1150 ms, not 1000.
      next = std::max(waitFrom + std::chrono::duration_cast<Clock::duration>(plan.wait), now + Share());
    } else {
      // With the same numbers round 3 is due at 500 ms, but starts at once if round 2 took until
      // 600.
      next = std::max(now, waitFrom + Share() * progress.round);
    }
    timer.expires_at(next);
    timer.async_wait([weak = weak_from_this(), last](const std::error_code& error) {
      const std::shared_ptr<State> self = weak.lock();
      // cancel() cannot recall a handler already queued without an error, so `stopped` is checked
      // too.
      if (error || !self || self->stopped) return;
      if (!last) return self->Round();
      if (self->ended) self->ended();
    });
  }

  DeviceEngine& engine;
  SearchPlan plan;
  std::function<void()> ended;
  asio::steady_timer timer;
  Clock::time_point waitFrom;  // the first round's last datagram
  Progress progress;
  bool stopped = false;
};

SearchRounds::SearchRounds(asio::io_context& io, DeviceEngine& engine, SearchPlan plan, std::function<void()> ended)
    : state(std::make_shared<State>(io, engine, std::move(plan), std::move(ended))) {}

SearchRounds::~SearchRounds() { Stop(); }

void SearchRounds::Start() { state->Round(); }

void SearchRounds::Stop() {
  state->stopped = true;
  state->timer.cancel();
}

SearchRounds::Progress SearchRounds::Now() const { return state->progress; }

}  // namespace obrindel::ctl
