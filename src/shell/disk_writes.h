#pragma once
// Writes the UI thread hands off: it gathers the bytes, a worker of the blocking pool writes and
// syncs them, and whoever waits is answered from there once they are on disk. A write the
// runtime no longer takes (the program is ending) runs on the caller instead, so nothing gathered
// is lost; the runtime's shutdown lets the writes already handed in finish first.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/task_runtime.h"

namespace scorvel::shell {

// Runs `write` on the blocking pool (on the caller when the runtime refuses it). `write` answers
// its caller itself, from the worker, when it is done.
void write_off_ui(TaskRuntime& runtime, std::function<void()> write);

// One file's writes, one after another in the order they were handed in, so that the file ends
// with the newest text and two writes never overlap. Each write answers its caller itself.
class SerialWriter {
 public:
  SerialWriter();
  SerialWriter(const SerialWriter&) = delete;
  SerialWriter& operator=(const SerialWriter&) = delete;

  // Queues `write` behind every write handed in before; a worker of `runtime` drains the queue.
  void submit(TaskRuntime& runtime, std::function<void()> write);

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace scorvel::shell
