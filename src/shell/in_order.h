#pragma once
// Steps that must run on the UI thread in the order they came, some of which first wait for work
// done elsewhere (a large message read or written on a worker). A step whose turn has come runs at
// once; one that comes while an earlier one still waits runs after it. UI thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace scorvel::shell {

class InOrder {
 public:
  using Ticket = std::uint64_t;

  // Runs `step` now when nothing waits before it, else after what waits.
  void run(std::function<void()> step) {
    if (waiting_.empty()) {
      step();
      return;
    }
    waiting_.push_back({next_++, std::move(step)});
  }
  // A place in the order for a step that is not ready yet; `ready` fills it.
  Ticket reserve() {
    waiting_.push_back({next_, {}});
    return next_++;
  }
  // The reserved step is ready: it runs once everything before it has run (an empty `step` only
  // gives its place up), then the ready steps after it.
  void ready(Ticket ticket, std::function<void()> step) {
    for (auto& place : waiting_) {
      if (place.ticket != ticket) continue;
      place.step = step ? std::move(step) : [] {};
      break;
    }
    while (!waiting_.empty() && waiting_.front().step) {
      auto next = std::move(waiting_.front().step);
      waiting_.pop_front();
      next();
    }
  }

 private:
  struct Place {
    Ticket ticket;
    std::function<void()> step;  // empty while not ready
  };
  std::deque<Place> waiting_;
  Ticket next_ = 1;
};

}  // namespace scorvel::shell
