#pragma once
// Where asynchronous commands and blocking work run, off the UI thread.

#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace scorvel::shell {

// What a job the runtime refuses (it has shut down) answers.
inline constexpr std::string_view kDropped = "dropped";
// What run_blocking answers on the UI thread, which never waits for pool work.
inline constexpr std::string_view kWaitOnUiThread = "refused to wait for blocking work on the UI thread";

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

  // Tells the runtime which thread is the UI thread, so that waits for pool work from it are
  // refused; an empty probe forgets it.
  void set_ui_thread_probe(std::function<bool()> probe) {
    std::lock_guard lock(probe_mutex_);
    ui_thread_probe_ = std::move(probe);
  }
  bool on_ui_thread() const {
    std::lock_guard lock(probe_mutex_);
    return ui_thread_probe_ && ui_thread_probe_();
  }

 private:
  mutable std::mutex probe_mutex_;
  std::function<bool()> ui_thread_probe_;
};

// Reports (and, in debug builds, stops at) a wait for pool work on the UI thread.
void report_wait_on_ui_thread();

// Runs `job` on the blocking-work pool and waits for it: its result, or how it ended abnormally
// (it threw, or the runtime dropped it unrun) as text. Call it off the UI thread, holding no lock:
// on the UI thread it refuses to wait, since pool jobs may be waiting for the UI thread.
template <typename F>
auto run_blocking(TaskRuntime& runtime, F job) -> std::expected<std::invoke_result_t<F>, std::string> {
  using T = std::invoke_result_t<F>;
  if (runtime.on_ui_thread()) {
    report_wait_on_ui_thread();
    return std::unexpected(std::string(kWaitOnUiThread));
  }
  auto promise = std::make_shared<std::promise<T>>();
  auto result = promise->get_future();
  // Only the job holds the promise: a job the runtime drops breaks it, and the wait ends.
  if (!runtime.spawn_blocking([promise = std::move(promise), job = std::move(job)]() mutable {
        try {
          promise->set_value(job());
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      }))
    return std::unexpected(std::string(kDropped));
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kDropped));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown failure"));
  }
}

// Two thread pools: `workers` threads for tasks and up to `blocking_threads` for blocking work.
std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned workers, unsigned blocking_threads);

}  // namespace scorvel::shell
