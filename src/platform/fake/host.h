#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/host.h"

namespace scorvel::platform::fake {

// A loop the test drives: posted tasks wait until run_pending() or run() takes them on the
// calling thread, which is then the UI thread.
class FakeHost : public Host {
 public:
  FakeHost() : ui_thread_(std::this_thread::get_id()) {}

  int run() override {
    std::unique_lock lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
    while (!exit_code_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    return *exit_code_;
  }
  void quit(int exit_code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = exit_code;
    wake_.notify_all();
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    wake_.notify_all();
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  // Runs what is queued now (and what those tasks queue) on the calling thread.
  std::size_t run_pending() {
    std::size_t ran = 0;
    std::unique_lock lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
    while (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      ++ran;
      lock.lock();
    }
    return ran;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  std::thread::id ui_thread_;
};

}  // namespace scorvel::platform::fake
