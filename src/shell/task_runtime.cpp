#include "shell/task_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "util/log.h"

namespace scorvel::shell {

namespace {

class ThreadPoolRuntime final : public TaskRuntime {
 public:
  ThreadPoolRuntime(unsigned workers, unsigned blocking_threads)
      : workers_(workers), blocking_(blocking_threads) {}
  ~ThreadPoolRuntime() override {
    workers_.join();
    blocking_.join();
  }

  void spawn(std::function<void()> task) override { asio::post(workers_, guarded(std::move(task))); }
  void spawn_blocking(std::function<void()> task) override {
    asio::post(blocking_, guarded(std::move(task)));
  }

 private:
  // A task that throws must not take a pool thread (and the process) down with it.
  static std::function<void()> guarded(std::function<void()> task) {
    return [task = std::move(task)] {
      try {
        task();
      } catch (const std::exception& e) {
        log::warn(log::target::lib, "Background task failed: {}", e.what());
      } catch (...) {
        log::warn(log::target::lib, "Background task failed");
      }
    };
  }

  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace

std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned workers, unsigned blocking_threads) {
  return std::make_unique<ThreadPoolRuntime>(workers, blocking_threads);
}

}  // namespace scorvel::shell
