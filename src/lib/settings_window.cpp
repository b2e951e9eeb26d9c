/*
 * Opens, refocuses and dresses the settings window, which is looked up by its label on each call,
 * so no pointer to it is kept between calls. A request finds the window and focuses it, or builds
 * it hidden and then applies the theme. The wanted tab travels in the page address for a new
 * window and as an event for an existing one. One brand picture, drawn on first use, serves both
 * the window and the tray icon.
 */
#include "lib/settings_window.h"

#include <algorithm>
#include <array>

#include "config/native_language.h"
#include "lib/brand_icon.h"
#include "lib/lifecycle.h"
#include "lib/tray.h"
#include "state/app_state.h"
#include "theme/theme.h"
#include "util/log.h"

namespace scorvel::lib {

namespace {

constexpr std::array<std::string_view, 6> kTabs{"general", "shortcuts", "snapshots", "help", "diagnostics", "about"};
constexpr int kBrandIconSize = 512;

// Dark stands in while no application state is managed. The preference is returned by value, so
// the configuration lock is released before the caller applies the theme.
config::ThemePreference configured_theme(shell::App& app) {
  auto* state = app.try_state<state::AppState>();
  if (!state) return config::ThemePreference::Dark;
  return lock_or_recover(state->config)->general.theme;
}

}  // namespace

bool is_settings_tab(std::string_view tab) { return std::ranges::find(kTabs, tab) != kTabs.end(); }

shell::WindowDefinition settings_window_definition(const std::optional<std::string>& tab, bool chinese) {
  shell::WindowDefinition definition;
  definition.label = std::string(kSettingsLabel);
  // "help" gives "index.html#settings/help"; no tab, or a name outside kTabs, gives plain
  // "index.html#settings".
  definition.url = tab && is_settings_tab(*tab) ? "index.html#settings/" + *tab : "index.html#settings";
  definition.title = config::settings_window_title(chinese);
  definition.width = 660;
  definition.height = 500;
  definition.min_width = 540;
  definition.min_height = 420;
  definition.resizable = true;
  definition.center = true;
  definition.visible = false;
  definition.create = false;
  return definition;
}

void open_settings_window(shell::App& app, std::optional<std::string> tab) {
  if (app.get_window(kSettingsLabel)) {
    focus_settings_window(app, std::move(tab));
    return;
  }
  const auto* state = app.try_state<state::AppState>();
  // Without managed state the title falls back to English.
  auto built = app.create_window(settings_window_definition(tab, state && state->chinese_ui.load()));
  if (!built) {
    log::warn(log::target::lib, "Failed to open settings window: {}", built.error());
    return;
  }
  // Must follow the build: the icon step looks the window up by label and skips it when it is not
  // there.
  apply_theme(app, configured_theme(app));
}

void focus_settings_window(shell::App& app, std::optional<std::string> tab) {
  auto window = app.get_window(kSettingsLabel);
  if (!window) return;
  // Each request on its own: a failed one is dropped and the next still runs.
  (void)window->show();
  (void)window->set_focus();
  apply_brand_icons(app);
  // Without a tab no event is sent, so the request does not change the page's current one.
  if (tab) window->emit("switch-tab", shell::Json(*tab));
}

const platform::RgbaImage& brand_icon_image() {
  // A function-local static: the first call draws, later calls and other threads share the same
  // finished picture.
  static const platform::RgbaImage image = [] {
    platform::TrayIconImage drawn = draw_brand_icon(kBrandIconSize);
    return platform::RgbaImage{drawn.width, drawn.height, std::move(drawn.rgba)};
  }();
  return image;
}

void apply_brand_icons(shell::App& app) {
  const platform::RgbaImage& icon = brand_icon_image();
  auto* lc = app.try_state<Lifecycle>();
  // Before the tray icon has been created, or without a lifecycle, only the window gets the
  // picture.
  if (platform::Tray* tray = app.platform().tray; tray && lc && lc->tray_exists) {
    if (auto set = tray->set_icon(platform::TrayIconImage{icon.width, icon.height, icon.rgba}); !set) {
      log::warn(log::target::lib, "Failed to apply Windows brand icons: {}", set.error());
    }
  }
  if (auto window = app.get_window(kSettingsLabel)) {
    if (auto set = window->set_icon(icon); !set) {
      log::warn(log::target::lib, "Failed to apply Windows brand icons: {}", set.error());
    }
  }
}

void apply_theme(shell::App& app, config::ThemePreference preference) {
  theme::apply_window_theme(app, preference);
  apply_brand_icons(app);
}

}  // namespace scorvel::lib
