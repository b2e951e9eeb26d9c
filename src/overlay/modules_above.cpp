#include "overlay/modules_above.h"

namespace scorvel::overlay {

ModulesAbove& modules_above(shell::App& app) { return app.state<ModulesAbove>(); }

bool capture_active(shell::App& app) { return modules_above(app).active_capture(app).has_value(); }

void start_escape_sync(shell::App& app) {
  // A task of the UI thread, after the step that asked for it: the pass reads the windows and
  // the key table there, with no thread waiting for the loop.
  app.post_to_ui([handle = app.handle()] {
    if (auto lease = handle.lease()) modules_above(*lease).sync_preserved_layer_escape(*lease);
  });
}

}  // namespace scorvel::overlay
