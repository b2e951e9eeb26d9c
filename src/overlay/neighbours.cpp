#include "overlay/neighbours.h"

namespace scorvel::overlay {

Neighbours& neighbours(shell::App& app) { return app.state<Neighbours>(); }

bool capture_active(shell::App& app) { return neighbours(app).active_capture(app).has_value(); }

void start_escape_sync(shell::App& app) {
  // On the blocking pool: the pass waits for the loop to answer about windows, and must not hold
  // a worker that short tasks need.
  app.tasks().spawn_blocking([handle = app.handle()] {
    if (auto lease = handle.lease()) neighbours(*lease).sync_preserved_layer_escape(*lease);
  });
}

}  // namespace scorvel::overlay
