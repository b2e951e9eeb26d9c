#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/click_watch.h"
#include "platform/fake/clock.h"

namespace scorvel::platform::fake {

// Clicks the test makes: a waiting watcher takes the oldest one. Its time-out runs on the fake
// clock, so it ends when the test advances the clock past it.
class FakeClickWatch final : public ClickWatch {
 public:
  explicit FakeClickWatch(FakeClock& clock) : clock_(clock) {}

  std::expected<std::optional<PhysicalPoint>, std::string> wait_for_click(
      std::chrono::milliseconds timeout, std::stop_token stop, const std::function<void()>& armed) override {
    std::unique_lock lock(mutex_);
    if (failure) return std::unexpected(*failure);
    if (armed) armed();
    ++waits_;
    // Shared: the timer may fire while this wait is already returning.
    auto timed_out = std::make_shared<bool>(false);
    const TimerId timer = clock_.schedule_after(timeout, [this, timed_out] {
      std::lock_guard inner(mutex_);
      *timed_out = true;
      changed_.notify_all();
    });
    std::stop_callback on_stop(stop, [this] {
      std::lock_guard inner(mutex_);
      changed_.notify_all();
    });
    changed_.notify_all();
    changed_.wait(lock, [&] { return *timed_out || stop.stop_requested() || !clicks_.empty(); });
    --waits_;
    changed_.notify_all();
    std::optional<PhysicalPoint> click;
    if (!*timed_out && !stop.stop_requested()) {
      click = clicks_.front();
      clicks_.pop_front();
    }
    lock.unlock();
    clock_.cancel(timer);
    return click;
  }

  // The user clicks at `point`.
  void click(PhysicalPoint point) {
    std::lock_guard lock(mutex_);
    clicks_.push_back(point);
    changed_.notify_all();
  }
  // Blocks until `count` threads are waiting for a click.
  void await_waiters(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waits_ == count; });
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  std::optional<std::string> failure;  // set before the wait begins

 private:
  FakeClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PhysicalPoint> clicks_;
  int waits_ = 0;
};

}  // namespace scorvel::platform::fake
