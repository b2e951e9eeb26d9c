#pragma once
// save_shortcuts: validates the five texts the settings page sends, tells which are wrong in the
// native interface language, and when all are acceptable binds them, stores them and writes
// config.json.

#include "config/app_config.h"
#include "shell/app.h"
#include "shell/json.h"

namespace scorvel::shortcuts {

// {"ok": bool} with "failed": [messages] when there is something to report. Runs on the UI
// thread; never fails once the argument is decoded.
shell::Json save_shortcuts(shell::App& app, const config::Shortcuts& shortcuts);

}  // namespace scorvel::shortcuts
