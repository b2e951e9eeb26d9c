#include "overlay/neighbours.h"

namespace scorvel::overlay {

const Neighbours& neighbours(shell::App& app) {
  static const Neighbours none;
  const Neighbours* managed = app.try_state<Neighbours>();
  return managed ? *managed : none;
}

bool capture_active(shell::App& app) {
  const auto& n = neighbours(app);
  return n.active_capture && n.active_capture(app).has_value();
}

void start_escape_sync(shell::App& app) {
  const auto& sync = neighbours(app).sync_preserved_layer_escape;
  if (!sync) return;
  app.tasks().spawn([handle = app.handle(), sync] {
    if (auto lease = handle.lease()) sync(*lease);
  });
}

}  // namespace scorvel::overlay
