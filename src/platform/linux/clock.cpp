/*
 * Runs delayed tasks on one thread, which sleeps until the earliest timer is due and is woken when
 * the queue changes or a stop is requested.
 */
#include "platform/linux/clock.h"

#include "platform/thread.h"

namespace scorvel::platform::linux_backend {

TimerThread::TimerThread() : thread_([this](std::stop_token stop) { loop(stop); }) {}

TimerThread::~TimerThread() {
  // The thread is joined when its member is destroyed; a running task finishes first, and waiting
  // ones are dropped.
  thread_.request_stop();
  wake_.notify_all();
}

TimerId TimerThread::schedule_after(Millis delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  const TimerId id = timers_.add(std::chrono::steady_clock::now() + delay, std::move(task));
  wake_.notify_all();
  return id;
}

bool TimerThread::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  return timers_.cancel(id);
}

void TimerThread::loop(std::stop_token stop) {
  set_os_thread_name("tindrelo-timer");
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (timers_.empty()) {
      wake_.wait(lock, stop, [&] { return !timers_.empty(); });
      continue;
    }
    const auto due = timers_.next_due();
    auto timer = timers_.take_due(std::chrono::steady_clock::now());
    if (!timer) {
      // With a timer due in 10 s, adding one due in 2 s ends this wait early.
      wake_.wait_until(lock, stop, due, [&] { return timers_.empty() || timers_.next_due() < due; });
      continue;
    }
    // Run unlocked, so a task may itself schedule or cancel timers.
    lock.unlock();
    timer->task();
    lock.lock();
  }
}

}  // namespace scorvel::platform::linux_backend
