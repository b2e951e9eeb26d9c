/*
 * Brings the session's start-up entry to the wanted state and, where that fails, writes the
 * entry's state back into the live configuration. Portable mode stops before the entry is read.
 * The entry is handled without this function holding the configuration lock, which it takes only
 * for the final correction.
 */
#include "config/autostart_sync.h"

#include "config/config_store.h"
#include "config/data_dirs.h"
#include "util/log.h"

namespace scorvel::config {

bool sync_autostart(const platform::System& system, platform::Autostart& autostart, Guarded<AppConfig>& live,
                    bool wanted, ConfigWriter* writer, shell::TaskRuntime* tasks) {
  if (is_portable_mode(system)) {
    log::info(log::target::config, "Portable mode: skipping autostart sync");
    return false;
  }

  bool actual = autostart.is_enabled().value_or(false);
  if (actual == wanted) return false;

  if (wanted) {
    if (auto enabled = autostart.enable(); enabled) {
      actual = true;
    } else {
      log::warn(log::target::config, "Failed to enable autostart: {}", enabled.error());
      actual = autostart.is_enabled().value_or(false);
    }
  } else {
    if (auto disabled = autostart.disable(); disabled) {
      actual = false;
    } else {
      log::warn(log::target::config, "Failed to disable autostart: {}", disabled.error());
      // An entry that can't be read again counts as still on here, so the setting returns to true;
      // after a failed enable it counts as off.
      actual = autostart.is_enabled().value_or(true);
    }
  }
  if (actual == wanted) return false;

  auto config = lock_or_recover(live);
  if (config->general.auto_start == actual) return false;
  log::info(log::target::config, "Autostart preference {} diverged from OS state {}; updating config", wanted,
            actual);
  config->general.auto_start = actual;
  save_config_through(writer, tasks, system, clone_app_config(*config));
  return true;
}

}  // namespace scorvel::config
