/*
 * Keeps timers in a map sorted by due time and then by id; ids grow, so equal times run in
 * scheduling order.
 */
#include "platform/timer_queue.h"

#include <algorithm>

namespace scorvel::platform {

TimerId TimerQueue::add(TimePoint due, std::function<void()> task) {
  const TimerId id = next_id_++;
  timers_.emplace(std::pair{due, id}, std::move(task));
  return id;
}

bool TimerQueue::cancel(TimerId id) {
  // The key starts with the time, so finding an id means walking the queue.
  const auto it = std::ranges::find_if(timers_, [id](const auto& timer) { return timer.first.second == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

std::optional<TimerQueue::Due> TimerQueue::take_due(TimePoint now) {
  if (timers_.empty() || timers_.begin()->first.first > now) return std::nullopt;
  // Extracting the node lets the task be moved out.
  auto node = timers_.extract(timers_.begin());
  return Due{node.key().first, std::move(node.mapped())};
}

}  // namespace scorvel::platform
