/*
 * Fetches the SettingsAndTray held in the application's managed state.
 */
#include "commands/services.h"

namespace scorvel::commands {

SettingsAndTray& settings_and_tray(const shell::App& app) { return app.state<SettingsAndTray>(); }

}  // namespace scorvel::commands
