#pragma once
// The timers of a scheduler, shared by its backends: each has an id, due times run in order and
// equal due times in the order they were scheduled. Not locked: its owner holds its own lock
// around every call, and runs a task it took with that lock released.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/clock.h"

namespace scorvel::platform {

class TimerQueue {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Due {
    TimePoint at;
    std::function<void()> task;
  };

  TimerId add(TimePoint due, std::function<void()> task);
  // True when the timer was still waiting.
  bool cancel(TimerId id);
  bool empty() const { return timers_.empty(); }
  std::size_t size() const { return timers_.size(); }
  // When the first timer is due; the queue is not empty.
  TimePoint next_due() const { return timers_.begin()->first.first; }
  // The first timer, taken out of the queue, when it is due at `now`.
  std::optional<Due> take_due(TimePoint now);

 private:
  TimerId next_id_ = 1;
  std::map<std::pair<TimePoint, TimerId>, std::function<void()>> timers_;
};

}  // namespace scorvel::platform
