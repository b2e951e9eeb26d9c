/*
 * Provides the real clocks and a scheduler whose callers and timer thread share one mutex-guarded
 * queue. Tasks run on that thread, so a slow one delays those behind it.
 */
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/timer_queue.h"

namespace scorvel::platform::linux_backend {

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point system_now() const override {
    return std::chrono::system_clock::now();
  }
  void sleep_for(Millis duration) override { std::this_thread::sleep_for(duration); }
};

// One timer thread ("tindrelo-timer") runs due callbacks in due order.
class TimerThread final : public Scheduler {
 public:
  TimerThread();
  ~TimerThread() override;
  TimerId schedule_after(Millis delay, std::function<void()> task) override;
  bool cancel(TimerId id) override;

 private:
  void loop(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  TimerQueue timers_;
  // Declared last: it starts once the members loop() uses exist, and is joined before they are
  // destroyed.
  std::jthread thread_;
};

}  // namespace scorvel::platform::linux_backend
