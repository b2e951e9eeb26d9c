/*
 * Hands the lifecycle its shortcut functions by storing them in the services record, so that it
 * can call them there.
 */
#include "shortcuts/lifecycle_plug.h"

#include "shortcuts/escape.h"
#include "shortcuts/global_shortcuts.h"

namespace scorvel::shortcuts {

void plug_into(lib::LifecycleServices& services) {
  services.register_global_shortcuts = register_global_shortcuts;
  services.unregister_all_shortcuts = unregister_all_shortcuts;
  services.sync_preserved_layer_escape = sync_preserved_layer_escape;
}

}  // namespace scorvel::shortcuts
