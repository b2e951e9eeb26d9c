#include "snapshots/save_queue.h"

#include <utility>

namespace scorvel::snapshots {

bool SaveQueue::post(shell::TaskRuntime& tasks, std::function<void()> save) {
  {
    std::lock_guard lock(mutex_);
    saves_.push_back(std::move(save));
    if (draining_) return true;
    draining_ = true;
  }
  if (tasks.spawn_blocking([this] { drain(); })) return true;
  // Nothing else was queued while no worker drained: only this save goes.
  std::function<void()> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped = std::move(saves_.back());
    saves_.pop_back();
    draining_ = false;
  }
  return false;
}

void SaveQueue::drain() {
  for (;;) {
    std::function<void()> save;
    {
      std::lock_guard lock(mutex_);
      if (saves_.empty()) {
        draining_ = false;
        return;
      }
      save = std::move(saves_.front());
      saves_.pop_front();
    }
    // A save answers its own failures; one that throws still leaves the queue to the next.
    try {
      save();
    } catch (...) {
    }
  }
}

SaveQueue& save_queue(shell::App& app) {
  if (auto* queue = app.try_state<SaveQueue>()) return *queue;
  app.manage(std::make_unique<SaveQueue>());
  return app.state<SaveQueue>();
}

}  // namespace scorvel::snapshots
