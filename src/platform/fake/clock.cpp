/*
 * Keeps a steady and a system time that advance() moves by the same amounts, with one mutex
 * guarding both and the timer queue.
 */
#include "platform/fake/clock.h"

namespace scorvel::platform::fake {

FakeClock::FakeClock()
    : now_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
      // 2026-12-13T12:00:00Z, a fixed day for reproducible file names.
      system_now_(std::chrono::system_clock::time_point{} + std::chrono::seconds(1797163200)) {}

std::chrono::steady_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::system_clock::time_point FakeClock::system_now() const {
  std::lock_guard lock(mutex_);
  return system_now_;
}

void FakeClock::set_system_now(std::chrono::system_clock::time_point t) {
  std::lock_guard lock(mutex_);
  system_now_ = t;
}

TimerId FakeClock::schedule_after(Millis delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  return timers_.add(now_ + delay, std::move(task));
}

bool FakeClock::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  return timers_.cancel(id);
}

std::size_t FakeClock::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void FakeClock::advance(Millis duration) {
  std::unique_lock lock(mutex_);
  const auto end = now_ + duration;
  // The queue is asked again after each task, so a timer added by a task still runs in this call
  // if it falls due by `end`. With timers at 10 and 30 ms, advance(50 ms) moves time by 10, 20 and
  // a final 20.
  while (auto timer = timers_.take_due(end)) {
    const auto step = timer->at - now_;
    now_ = timer->at;
    system_now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    // Tasks may call now(), schedule_after() or cancel(), which lock this non-recursive mutex.
    lock.unlock();
    timer->task();
    lock.lock();
  }
  const auto rest = end - now_;
  now_ = end;
  system_now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(rest);
}

}  // namespace scorvel::platform::fake
