#include "overlay/neighbours.h"

namespace scorvel::overlay {

Neighbours& neighbours(shell::App& app) { return app.state<Neighbours>(); }

bool capture_active(shell::App& app) { return neighbours(app).active_capture(app).has_value(); }

void start_escape_sync(shell::App& app) {
  app.tasks().spawn([handle = app.handle()] {
    if (auto lease = handle.lease()) neighbours(*lease).sync_preserved_layer_escape(*lease);
  });
}

}  // namespace scorvel::overlay
