#pragma once
// A task runtime for tests: tasks wait in one queue until the test runs them on its own thread.

#include <deque>
#include <functional>
#include <limits>
#include <mutex>

#include "shell/task_runtime.h"
#include "support/manual_task_runtime.h"

namespace scorvel::shell {

// Tests: tasks wait in one queue until the test runs them.
class ManualTaskRuntime final : public TaskRuntime {
 public:
  bool spawn(std::function<void()> task) override { return push(std::move(task), false); }
  bool spawn_blocking(std::function<void()> task) override { return push(std::move(task), true); }
  // Nothing runs by itself here: the queued tasks are dropped unrun, and later ones refused.
  void shutdown() override {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
  }

  // Whether the calling thread is running one of the queued tasks now: it plays a worker then,
  // not the UI thread it may otherwise be.
  static bool running_task() { return running_depth() > 0; }

  // Runs queued tasks (and tasks they queue) on the calling thread; returns how many ran.
  std::size_t run_all() { return run_first(std::numeric_limits<std::size_t>::max()); }
  // Runs queued tasks in order until `count` ran or none is left (so a task queued meanwhile runs
  // only within `count`); returns how many ran.
  std::size_t run_first(std::size_t count) {
    std::size_t ran = 0;
    for (; ran < count; ++ran) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) break;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      ++running_depth();
      struct Done {
        ~Done() { --running_depth(); }
      } done;
      task();
    }
    return ran;
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // How many tasks were handed to the blocking pool so far.
  std::size_t blocking_spawned() const {
    std::lock_guard lock(mutex_);
    return blocking_spawned_;
  }

 private:
  static int& running_depth() {
    thread_local int depth = 0;
    return depth;
  }
  bool push(std::function<void()> task, bool blocking) {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      task = nullptr;
      return false;
    }
    queue_.push_back(std::move(task));
    if (blocking) ++blocking_spawned_;
    return true;
  }
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::size_t blocking_spawned_ = 0;
  std::deque<std::function<void()>> queue_;
};

}  // namespace scorvel::shell
