#include "overlay/modules_above.h"

namespace scorvel::overlay {

ModulesAbove& modules_above(shell::App& app) { return app.state<ModulesAbove>(); }

bool capture_active(shell::App& app) { return modules_above(app).active_capture(app).has_value(); }

void start_escape_sync(shell::App& app) {
  // On the blocking pool: the pass waits for the loop to answer about windows, and must not hold
  // a worker that short tasks need.
  app.tasks().spawn_blocking([handle = app.handle()] {
    if (auto lease = handle.lease()) modules_above(*lease).sync_preserved_layer_escape(*lease);
  });
}

}  // namespace scorvel::overlay
