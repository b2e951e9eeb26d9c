#pragma once
// Where asynchronous commands and blocking work run, off the UI thread.

#include <functional>
#include <memory>
#include <string_view>

namespace scorvel::shell {

// What a job the runtime refuses (it has shut down) answers.
inline constexpr std::string_view kDropped = "dropped";

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  // Short asynchronous tasks (commands that must not hold the UI thread). False when the runtime
  // has shut down: the task is dropped unrun (destroyed at once).
  virtual bool spawn(std::function<void()> task) = 0;
  // Work that blocks on I/O or computes for long (image crops, file writes). As spawn.
  virtual bool spawn_blocking(std::function<void()> task) = 0;
  // Lets the work already handed in finish (it may still hand work to the blocking pool), then
  // refuses new work. Called once the application begins to go, from outside the pools; later
  // calls do nothing.
  virtual void shutdown() = 0;
};

// Two thread pools: `workers` threads for tasks and up to `blocking_threads` for blocking work.
std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned workers, unsigned blocking_threads);

}  // namespace scorvel::shell
