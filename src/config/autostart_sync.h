#pragma once
// Keeps the session's start-up entry and the autoStart setting in line: the entry follows the
// setting when it can, otherwise the setting takes the entry's real state (and is saved), so the
// settings page shows what will happen at the next logon.

#include "config/app_config.h"
#include "config/config_store.h"
#include "platform/autostart.h"
#include "platform/system.h"
#include "util/guarded.h"

namespace scorvel::config {

// A correction is saved through `writer` on a worker of `tasks` when given (save_config_through).
// True when the setting was corrected. It reads and writes the entry: off the UI thread, once the
// loop runs.
bool sync_autostart(const platform::System& system, platform::Autostart& autostart, Guarded<AppConfig>& live,
                    bool wanted, ConfigWriter* writer = nullptr, shell::TaskRuntime* tasks = nullptr);

}  // namespace scorvel::config
