#pragma once
// The theme preference ("dark", "light", "system") resolved to the settings window's frame.
// "system" follows the apps' light-theme value of the registry view; a missing or unreadable
// value counts as dark.

#include "config/app_config.h"
#include "platform/registry.h"
#include "shell/app.h"
#include "state/window_labels.h"

namespace scorvel::theme {

platform::WindowTheme resolve_theme(platform::RegistryView* registry, config::ThemePreference preference);

// Sets the settings window's frame to the resolved theme when that window exists.
void apply_window_theme(shell::App& app, config::ThemePreference preference);

}  // namespace scorvel::theme
