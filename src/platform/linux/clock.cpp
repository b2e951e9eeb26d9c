#include "platform/linux/clock.h"

#include "platform/thread.h"

namespace scorvel::platform::linux_backend {

TimerThread::TimerThread() : thread_([this](std::stop_token stop) { loop(stop); }) {}

TimerThread::~TimerThread() {
  thread_.request_stop();
  wake_.notify_all();
}

TimerId TimerThread::schedule_after(Millis delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  const TimerId id = next_id_++;
  timers_.emplace(std::pair{std::chrono::steady_clock::now() + delay, id}, std::move(task));
  wake_.notify_all();
  return id;
}

bool TimerThread::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

void TimerThread::loop(std::stop_token stop) {
  set_os_thread_name("tindrelo-timer");
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (timers_.empty()) {
      wake_.wait(lock, stop, [&] { return !timers_.empty(); });
      continue;
    }
    const auto due = timers_.begin()->first.first;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, stop, due, [&] { return timers_.empty() || timers_.begin()->first.first < due; });
      continue;
    }
    auto node = timers_.extract(timers_.begin());
    lock.unlock();
    node.mapped()();
    lock.lock();
  }
}

}  // namespace scorvel::platform::linux_backend
