#include "engine/SearchRounds.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <algorithm>

namespace obrindel {

using Clock = std::chrono::steady_clock;

namespace {

// Where a span's last address is in the order of a sweep's spans: by card, then by address.
std::uint64_t LastPlace(const AddressSpan& span) { return (std::uint64_t{span.cardIndex} << 32) | span.last; }

// The addresses that both hold, each in a sweep's order without overlaps.
std::vector<AddressSpan> Common(const std::vector<AddressSpan>& a, const std::vector<AddressSpan>& b) {
  std::vector<AddressSpan> both;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const std::uint32_t first = std::max(a[i].first, b[j].first);
    const std::uint32_t last = std::min(a[i].last, b[j].last);
    if (a[i].cardIndex == b[j].cardIndex && first <= last) both.push_back({first, last, a[i].cardIndex});
    if (LastPlace(a[i]) < LastPlace(b[j])) {
      ++i;
    } else {
      ++j;
    }
  }
  return both;
}

std::vector<std::string> Common(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> both;
  for (const std::string& item : a) {
    if (std::find(b.begin(), b.end(), item) != b.end()) both.push_back(item);
  }
  return both;
}

}  // namespace

struct SearchRounds::State : std::enable_shared_from_this<State> {
  State(asio::io_context& io, DeviceEngine& engine, SearchPlan plan, std::function<void()> ended)
      : engine(engine), plan(std::move(plan)), ended(std::move(ended)), timer(io) {
    progress.addresses = AddressCount(this->plan.spans);
    this->plan.rounds = std::max(this->plan.rounds, 1);
  }

  // The wait's share of one round.
  Clock::duration Share() const { return std::chrono::duration_cast<Clock::duration>(plan.wait) / plan.rounds; }

  void Round() {
    ++progress.round;
    progress.sent = 0;
    // The engine may call back after this object is gone, when the run ended before the search.
    if (plan.spans.empty()) {
      engine.Search([weak = weak_from_this()](const std::vector<std::string>& unsearched) {
        const std::shared_ptr<State> self = weak.lock();
        if (!self || self->stopped) return;
        self->KeepMissed(self->missed.cards, unsearched);
        self->AllSent();
      });
      return;
    }
    engine.Sweep(plan.spans, plan.perSecond, [weak = weak_from_this()](const SweepState& sweep) {
      const std::shared_ptr<State> self = weak.lock();
      if (!self || self->stopped) return;
      self->progress.sent = sweep.done;
      if (!sweep.finished) return;
      self->KeepMissed(self->missed.addresses, sweep.unsent);
      self->AllSent();
    });
  }

  // What a round missed: after the first, only what every round before it missed too.
  template <typename Item>
  void KeepMissed(std::vector<Item>& kept, const std::vector<Item>& round) {
    kept = progress.round == 1 ? round : Common(kept, round);
  }

  // The round's last datagram has gone: the next round, or the end, is due.
  void AllSent() {
    const auto now = Clock::now();
    if (progress.round == 1) waitFrom = now;
    Clock::time_point next;
    const bool last = progress.round >= plan.rounds;
    if (last) {
      progress.waiting = true;
      next = std::max(waitFrom + std::chrono::duration_cast<Clock::duration>(plan.wait), now + Share());
    } else {
      next = std::max(now, waitFrom + Share() * progress.round);
    }
    timer.expires_at(next);
    timer.async_wait([weak = weak_from_this(), last](const std::error_code& error) {
      const std::shared_ptr<State> self = weak.lock();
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
  Unreached missed;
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

const SearchRounds::Unreached& SearchRounds::Missed() const { return state->missed; }

std::uint64_t AddressCount(const std::vector<AddressSpan>& spans) {
  std::uint64_t count = 0;
  for (const AddressSpan& span : spans) count += span.Size();
  return count;
}

}  // namespace obrindel
