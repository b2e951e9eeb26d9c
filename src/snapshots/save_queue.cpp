/*
 * Looks for the app's managed queue before registering one, so later calls share it.
 */
#include "snapshots/save_queue.h"

#include <memory>

namespace scorvel::snapshots {

SaveQueue& save_queue(shell::App& app) {
  if (auto* queue = app.try_state<SaveQueue>()) return *queue;
  app.manage(std::make_unique<SaveQueue>());
  return app.state<SaveQueue>();
}

}  // namespace scorvel::snapshots
