#pragma once
// Virtual time: nothing moves until the test advances it; due timers run during advance().

#include <mutex>

#include "platform/clock.h"
#include "platform/timer_queue.h"

namespace scorvel::platform::fake {

class FakeClock final : public Clock, public Scheduler {
 public:
  FakeClock();

  std::chrono::steady_clock::time_point now() const override;
  std::chrono::system_clock::time_point system_now() const override;
  // Moves time forward by `duration` (running due timers), as a sleeping thread would see it.
  void sleep_for(Millis duration) override { advance(duration); }

  TimerId schedule_after(Millis delay, std::function<void()> task) override;
  bool cancel(TimerId id) override;

  // Runs every timer due within `duration`, in due order, moving time to each one.
  void advance(Millis duration);
  void set_system_now(std::chrono::system_clock::time_point t);
  std::size_t pending_timers() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_;
  std::chrono::system_clock::time_point system_now_;
  TimerQueue timers_;
};

}  // namespace scorvel::platform::fake
