#pragma once
// Snapshot saves leave the UI thread: the command hands the bytes it decoded to this queue, one
// worker of the blocking pool writes and syncs them, and the save is answered once written. Saves
// run one at a time, in the order they came, since each one looks at the folder the last one left.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/app.h"

namespace scorvel::snapshots {

class SaveQueue {
 public:
  // Runs `save` after every save queued before it. False when the runtime takes no more work (the
  // program is ending): `save` is dropped unrun, which answers its caller as the runtime's drop does.
  bool post(shell::TaskRuntime& tasks, std::function<void()> save);

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> saves_;
  bool draining_ = false;
};

// The program's queue, made on first use (on the UI thread, where the commands run).
SaveQueue& save_queue(shell::App& app);

}  // namespace scorvel::snapshots
