#include "shell/disk_writes.h"

#include <utility>

#include "shell/caught.h"

namespace scorvel::shell {

namespace {

void run_logged(const std::function<void()>& write) { run_caught(write, "A file write failed"); }

// Runs its work once: on the worker, or, when the runtime drops it unrun, where it is destroyed.
class OnceWrite {
 public:
  explicit OnceWrite(std::function<void()> work) : work_(std::move(work)) {}
  OnceWrite(const OnceWrite&) = delete;
  OnceWrite& operator=(const OnceWrite&) = delete;
  ~OnceWrite() { run(); }
  void run() {
    if (auto work = std::exchange(work_, nullptr)) run_logged(work);
  }

 private:
  std::function<void()> work_;
};

void hand_to_pool(TaskRuntime& runtime, std::function<void()> work) {
  auto once = std::make_shared<OnceWrite>(std::move(work));
  // A refused job is destroyed at once, and `once` runs its work here when the last copy goes.
  runtime.spawn_blocking([once] { once->run(); });
}

}  // namespace

void write_off_ui(TaskRuntime& runtime, std::function<void()> write) { hand_to_pool(runtime, std::move(write)); }

struct SerialWriter::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> writes;
  bool draining = false;

  void drain() {
    for (;;) {
      std::function<void()> write;
      {
        std::lock_guard lock(mutex);
        if (writes.empty()) {
          draining = false;
          return;
        }
        write = std::move(writes.front());
        writes.pop_front();
      }
      run_logged(write);
    }
  }
};

SerialWriter::SerialWriter() : queue_(std::make_shared<Queue>()) {}

void SerialWriter::submit(TaskRuntime& runtime, std::function<void()> write) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->writes.push_back(std::move(write));
    if (std::exchange(queue_->draining, true)) return;
  }
  hand_to_pool(runtime, [queue = queue_] { queue->drain(); });
}

}  // namespace scorvel::shell
