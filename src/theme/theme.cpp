/*
 * Turns a theme preference into a light or dark window frame and applies it to the settings
 * window. An explicit preference decides alone; otherwise the registry is read again on each call,
 * so nothing is cached here.
 */
#include "theme/theme.h"

#include "util/log.h"

namespace scorvel::theme {

namespace {

constexpr const char* kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

}  // namespace

platform::WindowTheme resolve_theme(platform::RegistryView* registry, config::ThemePreference preference) {
  using config::ThemePreference;
  if (preference == ThemePreference::Dark) return platform::WindowTheme::Dark;
  if (preference == ThemePreference::Light) return platform::WindowTheme::Light;
  if (!registry) return platform::WindowTheme::Dark;
  auto value = registry->read(platform::RegistryRoot::CurrentUser, kPersonalizeKey, "AppsUseLightTheme");
  if (!value) return platform::WindowTheme::Dark;
  auto light = platform::registry_value_as_dword(*value);
  // A value of 0 gives Dark and 1 gives Light; one that does not convert to a DWORD gives Dark.
  return light && *light != 0 ? platform::WindowTheme::Light : platform::WindowTheme::Dark;
}

void apply_window_theme(shell::App& app, config::ThemePreference preference) {
  const platform::WindowTheme resolved = resolve_theme(app.platform().registry, preference);
  auto window = app.get_window(kSettingsLabel);
  if (!window) return;
  // A failure is only logged, so the caller never learns of it.
  if (auto done = window->set_theme(resolved); !done) {
    log::warn(log::target::theme, "Failed to set settings window theme: {}", done.error());
  }
}

}  // namespace scorvel::theme
