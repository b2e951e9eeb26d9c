// The settings window on the fake platform: one window however often it is asked for, tabs
// switched through "switch-tab", a failed build retried, titles by language, and the theme of
// its frame resolved from the preference and the registry view.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/native_language.h"
#include "lib/settings_window.h"
#include "platform/fake/fake_platform.h"
#include "shell/app.h"
#include "support/manual_task_runtime.h"
#include "shell/page_channel.h"
#include "state/app_state.h"
#include "support/log_capture.h"
#include "theme/theme.h"

namespace scorvel::lib {
namespace {

using platform::RegistryRoot;
using platform::WindowTheme;
using shell::Json;

// Key path the tests write AppsUseLightTheme under; it has to be the very path that the theme
// lookup reads, or the registry cases would all fall back to Dark.
constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The app is built without any window, so every test starts from "settings window not yet open"
// and the first request has to create it.
class SettingsWindowTest : public ::testing::Test {
 protected:
  SettingsWindowTest() {
    shell::Builder builder(fake.view());
    builder.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"})
        .task_runtime(std::make_shared<shell::ManualTaskRuntime>());
    builder.manage_new<state::AppState>();
    auto built = builder.build();
    EXPECT_TRUE(built.has_value());
    app = std::move(*built);
  }

  // Looks the window up afresh on each call and gives null while none is open, so tests can use it
  // both to prove absence and to read the current state.
  platform::fake::FakeHost::Window* settings() { return fake.host.window_by_label("settings"); }

  // Goes through the scripts sent to the window, decodes each one that carries a message and keeps
  // the payloads of "switch-tab" events in sending order. The window must be open, because the
  // result of settings() is dereferenced unchecked.
  std::vector<Json> switch_tab_events() {
    std::vector<Json> out;
    for (const auto& script : settings()->scripts) {
      auto message = shell::delivered_message(script);
      if (message && (*message)["kind"] == "event" && (*message)["event"] == "switch-tab")
        out.push_back((*message)["payload"]);
    }
    return out;
  }

  // Declared before app so that it is destroyed after it: members go in reverse order, and the app
  // was built on a view of this platform.
  platform::fake::FakePlatform fake;
  std::unique_ptr<shell::App> app;
};

TEST_F(SettingsWindowTest, TwoOpensBuildOneHiddenCentredWindowThatThePageReveals) {
  // Set before the window opens, because the frame takes its theme then. With an untouched
  // configuration and an empty registry the frame is dark, so a light one proves that the
  // preference was read.
  lock_or_recover(app->state<state::AppState>().config)->general.theme = config::ThemePreference::Light;
  open_settings_window(*app, std::nullopt);
  auto* window = settings();
  ASSERT_NE(window, nullptr);
  const auto& options = window->options;
  EXPECT_FALSE(window->visible);
  // The definition holds only "index.html#settings"; the scheme and host are put in front when the
  // app creates the window.
  EXPECT_EQ(options.url, "scorvel://localhost/index.html#settings");
  EXPECT_EQ(options.title, "Scorvel Settings");
  EXPECT_EQ(options.width, 660);
  EXPECT_EQ(options.height, 500);
  EXPECT_EQ(options.min_width, 540);
  EXPECT_EQ(options.min_height, 420);
  EXPECT_TRUE(options.resizable && options.center && options.decorations);
  EXPECT_EQ(window->theme, WindowTheme::Light);
  ASSERT_TRUE(window->icon.has_value());
  EXPECT_EQ(window->icon->width, 512);

  // The second request finds the existing window, so the label count stays at one. It also shows
  // and focuses the window, even though no page has revealed it yet.
  open_settings_window(*app, std::nullopt);
  EXPECT_EQ(app->window_labels().size(), 1u);
  EXPECT_TRUE(settings()->visible);
  EXPECT_TRUE(settings()->focused);
}

TEST_F(SettingsWindowTest, OpeningOnATabSwitchesAnOpenWindowOnce) {
  // On a first open the tab travels in the URL fragment, since there is no page yet that could
  // receive an event.
  open_settings_window(*app, std::string("help"));
  EXPECT_EQ(settings()->options.url, "scorvel://localhost/index.html#settings/help");
  // The page listens for the tab switch once it runs.
  fake.host.drive_ipc(settings()->id,
                      Json{{"id", 1}, {"cmd", "plugin:event|listen"},
                           {"args", {{"event", "switch-tab"}, {"target", {{"kind", "Any"}}}}}}
                          .dump());
  // Now the window exists and listens, so the new tab goes out as an event. The list holds "about"
  // alone: "help" went through the URL and must not show up here.
  open_settings_window(*app, std::string("about"));
  EXPECT_EQ(switch_tab_events(), std::vector<Json>{Json("about")});
  EXPECT_EQ(app->window_labels().size(), 1u);
}

TEST_F(SettingsWindowTest, AFailedBuildWarnsAndTheNextRequestTriesAgain) {
  ::scorvel::testing::LogCapture logs;
  // Stays in force until it is reset below, so each creation in between fails with this text.
  fake.host.create_failure = "no display";
  open_settings_window(*app, std::nullopt);
  // The failed attempt leaves no window behind under the label; otherwise the next request would
  // focus it instead of building a new one.
  EXPECT_EQ(settings(), nullptr);
  EXPECT_EQ(logs.count("Failed to open settings window: no display"), 1);
  fake.host.create_failure.reset();
  open_settings_window(*app, std::nullopt);
  EXPECT_NE(settings(), nullptr);
}

TEST_F(SettingsWindowTest, TheTitleFollowsTheNativeLanguage) {
  EXPECT_EQ(settings_window_definition(std::nullopt, false).title, "Scorvel Settings");
  EXPECT_EQ(settings_window_definition(std::nullopt, true).title, "Pemberlo Scorvel 设置");
  // The definition takes the language as an argument, while the open call reads it from the
  // managed state, so both ways are checked.
  app->state<state::AppState>().chinese_ui = true;
  open_settings_window(*app, std::nullopt);
  EXPECT_EQ(settings()->title, "Pemberlo Scorvel 设置");
  // An unknown tab opens on the first one.
  EXPECT_EQ(settings_window_definition(std::string("../x"), false).url, "index.html#settings");
}

// Unlike opening, focusing must never build a window, even when a tab is named.
TEST_F(SettingsWindowTest, FocusWithoutAWindowDoesNothing) {
  focus_settings_window(*app, std::string("about"));
  EXPECT_TRUE(app->window_labels().empty());
}

TEST(ThemeResolution, SystemFollowsTheAppsLightThemeValue) {
  using config::ThemePreference;
  platform::fake::FakeRegistry registry;
  struct Case {
    const char* name;
    std::function<void()> set;
    ThemePreference preference;
    WindowTheme resolved;
  };
  // The rows share one registry and depend on their order. The first sets the value to 1, and
  // "system with light apps" relies on that 1 still being there; the next sets 0, the text row
  // replaces it with the string "1", and the last one clears everything. Only a number counts, so
  // both text and a missing value give Dark.
  const std::vector<Case> cases{
      {"dark ignores the registry", [&] { registry.set_dword(RegistryRoot::CurrentUser, kPersonalize, "AppsUseLightTheme", 1); },
       ThemePreference::Dark, WindowTheme::Dark},
      {"light", [] {}, ThemePreference::Light, WindowTheme::Light},
      {"system with light apps", [] {}, ThemePreference::System, WindowTheme::Light},
      {"system with dark apps", [&] { registry.set_dword(RegistryRoot::CurrentUser, kPersonalize, "AppsUseLightTheme", 0); },
       ThemePreference::System, WindowTheme::Dark},
      {"a text value", [&] { registry.set_string(RegistryRoot::CurrentUser, kPersonalize, "AppsUseLightTheme", u"1"); },
       ThemePreference::System, WindowTheme::Dark},
      {"missing", [&] { registry.values.clear(); }, ThemePreference::System, WindowTheme::Dark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_EQ(theme::resolve_theme(&registry, c.preference), c.resolved);
  }
  // Having no registry at all is treated like a missing value.
  EXPECT_EQ(theme::resolve_theme(nullptr, ThemePreference::System), WindowTheme::Dark);
}

TEST_F(SettingsWindowTest, ApplyThemeColoursTheOpenWindowAndSetsTheBrandIcon) {
  open_settings_window(*app, std::nullopt);
  EXPECT_EQ(settings()->theme, WindowTheme::Dark);
  fake.registry.set_dword(RegistryRoot::CurrentUser, kPersonalize, "AppsUseLightTheme", 1);
  // Cleared because opening has already set an icon; only then does the last check show that
  // apply_theme sets it again.
  settings()->icon.reset();
  apply_theme(*app, config::ThemePreference::System);
  EXPECT_EQ(settings()->theme, WindowTheme::Light);
  EXPECT_TRUE(settings()->icon.has_value());
}

}  // namespace
}  // namespace scorvel::lib
