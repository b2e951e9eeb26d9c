#pragma once
// The set-up hook: run once on the UI thread when the loop has started and the hidden overlay
// exists; it brings the program to idle (log and journal, configuration, language, start with
// the session, tray, theme, overlay, shortcuts, console handler).

#include <expected>
#include <string>

#include "platform/clock.h"
#include "platform/system.h"
#include "shell/app.h"

namespace scorvel::lib {

// Fails (and the shell stops the program) when the log folder cannot be made, logging cannot be
// set up, the configuration folder cannot be found, or the tray icon cannot be created.
std::expected<void, std::string> setup_app(shell::App& app);

// Notes on a just-finished update: the installer's timing file in the log folder (read once and
// removed) and a recently downloaded installer in the temporary folder; then the download folders
// of installs that were killed (untouched for `stale_download_age`) are removed, and logged.
void log_update_notes(const platform::System& system, const platform::Clock& clock,
                      std::chrono::seconds recent_installer_age = std::chrono::seconds(1800),
                      std::chrono::seconds stale_download_age = std::chrono::seconds(600));

// The program's answer to a second launch: shortcuts again, a journal note, toggle drawing.
void on_second_instance(shell::App& app);

}  // namespace scorvel::lib
