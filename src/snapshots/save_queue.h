#pragma once
// Snapshot saves leave the UI thread: the command hands the bytes it decoded to the folder's one
// writer, a worker of the blocking pool writes and syncs them, and the save is answered once
// written. Saves run one at a time, in the order they came, since each one looks at the folder the
// last one left.

#include "shell/app.h"
#include "shell/disk_writes.h"

namespace scorvel::snapshots {

// The snapshots folder's writer (a type of its own, so the application manages it by name).
class SaveQueue : public shell::SerialWriter {};

// The program's queue, made on first use (on the UI thread, where the commands run).
SaveQueue& save_queue(shell::App& app);

}  // namespace scorvel::snapshots
