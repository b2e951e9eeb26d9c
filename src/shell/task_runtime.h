#pragma once
// Where asynchronous commands and blocking work run, off the UI thread.

#include <condition_variable>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace scorvel::shell {

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  // Short asynchronous tasks (commands that must not hold the UI thread).
  virtual void spawn(std::function<void()> task) = 0;
  // Work that blocks on I/O or computes for long (image crops, file writes).
  virtual void spawn_blocking(std::function<void()> task) = 0;
};

// Runs `job` on the blocking-work pool and waits for it: its result, or how it ended abnormally
// (it threw, or the runtime dropped it unrun) as text. Call it off the UI thread, holding no lock.
template <typename F>
auto run_blocking(TaskRuntime& runtime, F job) -> std::expected<std::invoke_result_t<F>, std::string> {
  using T = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<T>>();
  auto result = promise->get_future();
  // Only the job holds the promise: a job the runtime drops breaks it, and the wait ends.
  runtime.spawn_blocking([promise = std::move(promise), job = std::move(job)]() mutable {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return result.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown failure"));
  }
}

// Two thread pools: `workers` threads for tasks and up to `blocking_threads` for blocking work.
std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned workers, unsigned blocking_threads);

// Tests: tasks wait in one queue until the test runs them.
class ManualTaskRuntime final : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { push(std::move(task)); }
  void spawn_blocking(std::function<void()> task) override { push(std::move(task)); }

  // Runs queued tasks (and tasks they queue) on the calling thread; returns how many ran.
  std::size_t run_all() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return ran;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
      ++ran;
    }
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  void push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace scorvel::shell
