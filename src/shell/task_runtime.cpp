#include "shell/task_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <mutex>

#include "shell/caught.h"
#include "util/log.h"

namespace scorvel::shell {

namespace {

// A thread pool that takes work until it is closed.
class Pool {
 public:
  explicit Pool(unsigned threads) : pool_(threads) {}

  bool post(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      log::debug(log::target::lib, "Background task dropped: the program is ending");
      return false;
    }
    asio::post(pool_, std::move(task));
    return true;
  }
  // Refuses new work, then waits for what was handed in.
  void close_and_join() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    pool_.join();
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
  asio::thread_pool pool_;
};

class ThreadPoolRuntime final : public TaskRuntime {
 public:
  ThreadPoolRuntime(unsigned workers, unsigned blocking_threads) : workers_(workers), blocking_(blocking_threads) {}
  ~ThreadPoolRuntime() override { shutdown(); }

  bool spawn(std::function<void()> task) override { return workers_.post(guarded(std::move(task))); }
  bool spawn_blocking(std::function<void()> task) override { return blocking_.post(guarded(std::move(task))); }

  // Tasks hand work on to the blocking pool, so the blocking pool takes work until the tasks are
  // done.
  void shutdown() override {
    std::call_once(shut_down_, [this] {
      workers_.close_and_join();
      blocking_.close_and_join();
    });
  }

 private:
  // A task that throws must not take a pool thread (and the process) down with it.
  static std::function<void()> guarded(std::function<void()> task) {
    return [task = std::move(task)] { run_caught(task, "Background task failed"); };
  }

  Pool workers_;
  Pool blocking_;
  std::once_flag shut_down_;
};

}  // namespace

void run_caught(const std::function<void()>& work, std::string_view failed) {
  try {
    work();
  } catch (const std::exception& e) {
    log::warn(log::target::lib, "{}: {}", failed, e.what());
  } catch (...) {
    log::warn(log::target::lib, "{}", failed);
  }
}

std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned workers, unsigned blocking_threads) {
  return std::make_unique<ThreadPoolRuntime>(workers, blocking_threads);
}

}  // namespace scorvel::shell
