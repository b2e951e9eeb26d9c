#pragma once
// Keeps the session's start-up entry and the autoStart setting in line: the entry follows the
// setting when it can, otherwise the setting takes the entry's real state (and is saved), so the
// settings page shows what will happen at the next logon.

#include "config/app_config.h"
#include "platform/autostart.h"
#include "platform/system.h"
#include "util/guarded.h"

namespace scorvel::config {

void sync_autostart(const platform::System& system, platform::Autostart& autostart, Guarded<AppConfig>& live,
                    bool wanted);

}  // namespace scorvel::config
