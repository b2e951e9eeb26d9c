/*
 * Exercises the configuration commands against a fake host that records the announcements, tray,
 * title, toolbar and theme calls it receives. The fixture wires one live configuration, one
 * language flag and that host into the services, and turns the commands' callback answers into
 * return values. A save changes the live configuration, tells the host and writes the file; a
 * failed write is answered as an error but does not undo the other two. The tests therefore
 * compare live state, file, calls and log side by side. Calls are recorded in order, and tests
 * with several saves clear them in between.
 */
#include "config/config_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <thread>

#include "config_fixture.h"
#include "support/log_capture.h"
#include "support/process_cells.h"

namespace scorvel::config::test {
namespace {

// Each test gets its own live configuration, host and platform, so nothing carries over between
// tests.
class Commands : public ConfigTest {
 protected:
  // The default preference has autostart on, so the entry starts on as well. Otherwise saving the
  // general part would also try to change the entry.
  Commands() { platform.autostart.enabled = true; }

  // A general part with every field at its default, as the pages send it back after a read.
  static GeneralConfig general() { return default_app_config().general; }
  // Returns a copy made under the lock, which is released when the statement ends. The result is a
  // snapshot and does not follow later saves.
  AppConfig live() { return clone_app_config(*lock_or_recover(config)); }
  // value() throws if the file does not parse, so a damaged file fails the test at once.
  AppConfig on_disk() { return deserialize_app_config(read_file(config_file())).value(); }

  // Without a writer the saves write at once and answer before returning.
  template <typename Start>
  static std::expected<void, AppError> answer_of(Start start) {
    // The callback writes into this local variable by reference. That works only because the
    // answer arrives before start returns; a later answer would write to a variable that no longer
    // exists.
    std::optional<std::expected<void, AppError>> answer;
    start([&](std::expected<void, AppError> got) { answer = std::move(got); });
    EXPECT_TRUE(answer.has_value()) << "not answered";
    // Without an answer this returns success, so the failed check above is what reveals a command
    // that stayed silent.
    return answer.value_or(std::expected<void, AppError>());
  }
  std::expected<void, AppError> save_general(ConfigServices& s, GeneralConfig g) {
    // The qualified name is needed: a plain save_general would find this method instead of the
    // free function. The fixture's own member called config does not get in the way, as only
    // namespaces and types are considered before the double colon.
    return answer_of([&](SaveCommandAnswer done) { config::save_general(s, std::move(g), std::move(done)); });
  }
  std::expected<void, AppError> save_line_widths(ConfigServices& s, LineWidthsConfig w) {
    return answer_of([&](SaveCommandAnswer done) { config::save_line_widths(s, w, std::move(done)); });
  }
  std::expected<void, AppError> save_locale(ConfigServices& s, std::string locale) {
    return answer_of([&](SaveCommandAnswer done) { config::save_locale(s, std::move(locale), std::move(done)); });
  }

  // Members are initialised in the order declared, so the configuration and the language flag must
  // stay above the host and the services that are built from them.
  Guarded<AppConfig> config;
  std::atomic<bool> chinese_ui{false};
  FakeConfigHost host{chinese_ui};
  ConfigServices services{config, platform.system, platform.autostart, host, chinese_ui};
};

TEST_F(Commands, GetConfigAnswersTheLiveConfigurationAsCompactJson) {
  auto reply = get_config(config);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, serialize_app_config_json(default_app_config()));
  // The lock is held for this statement only; keeping it in a variable would leave it taken while
  // get_config asks for it.
  lock_or_recover(config)->general.theme = ThemePreference::Light;
  EXPECT_EQ(get_config(config).value(), serialize_app_config_json(live()));
}

// The pages' tests share one configuration fixture; it must stay what get_config really sends.
TEST_F(Commands, PageFixtureIsWhatGetConfigSendsForTheDefaults) {
  // Both sides are parsed first, so the layout and member order of the fixture file are free while
  // its values are not.
  EXPECT_EQ(nlohmann::json::parse(get_config(config).value()),
            nlohmann::json::parse(read_file(SCORVEL_PAGE_CONFIG_FIXTURE)));
}

// The values sent are chosen so that several must be corrected. An unset drag mode with the old
// dragging flag on becomes Hover and the flag is cleared, the snap step 90.5 returns to 15, and
// the stroke width 250 moves to the step 251.
TEST_F(Commands, SaveGeneralStoresNormalisesAndAnnouncesInOrder) {
  // Without the overlay in use there would be no toolbar call in the expected list.
  host.overlay_up = true;
  testing::LogCapture log(log::Level::Info);
  GeneralConfig sent = general();
  sent.drag_mode.reset();
  sent.enable_dragging = true;
  sent.angle_snap_step = 90.5;
  sent.theme = ThemePreference::Light;
  sent.toolbar_visibility = ToolbarVisibility::Space;
  sent.locale = "zh-CN";
  sent.line_widths.stroke = 250;
  sent.auto_start = true;
  ASSERT_TRUE(save_general(services, sent));

  // Binding a member of the returned copy to this reference keeps the whole copy alive until the
  // end of the test.
  const GeneralConfig& g = live().general;
  EXPECT_EQ(g.drag_mode, DragMode::Hover);
  EXPECT_FALSE(g.enable_dragging);
  EXPECT_EQ(g.angle_snap_step, 15.0);
  EXPECT_EQ(g.theme, ThemePreference::Light);
  EXPECT_EQ(g.line_widths.stroke, 251u);
  EXPECT_EQ(g.locale, "zh-CN");
  // Equality holds only because the old flag was cleared in the live configuration: the file never
  // contains it, so it reads back as false.
  EXPECT_EQ(on_disk(), live());
  EXPECT_FALSE(chinese_ui.load());  // only save_locale changes the native language

  const std::vector<std::string> calls = {"emit config-changed", "toolbar hide", "theme light"};
  EXPECT_EQ(host.calls, calls);
  // The pages receive the corrected values, not the ones they sent.
  EXPECT_EQ(host.payloads.at(0), serialize_app_config_json(live()));
  EXPECT_EQ(host.payloads[0].find("enableDragging"), std::string::npos);
  EXPECT_EQ(log.messages().back(), "General config saved");
}

TEST_F(Commands, SaveGeneralTogglesTheToolbarOnlyWhileTheOverlayIsInUse) {
  const struct {
    bool overlay_up;
    ToolbarVisibility visibility;
    std::optional<std::string> call;
  } cases[] = {
      {false, ToolbarVisibility::Always, {}},
      {false, ToolbarVisibility::Space, {}},
      {true, ToolbarVisibility::Always, "toolbar show"},
      {true, ToolbarVisibility::Space, "toolbar hide"},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    host.overlay_up = c.overlay_up;
    GeneralConfig sent = general();
    sent.toolbar_visibility = c.visibility;
    ASSERT_TRUE(save_general(services, sent));
    // The order is fixed: announcement, then the toolbar if it applies, then the theme. The theme
    // is applied on each save, changed or not.
    std::vector<std::string> expected = {"emit config-changed"};
    if (c.call) expected.push_back(*c.call);
    expected.push_back("theme dark");
    EXPECT_EQ(host.calls, expected);
  }
}

// Saving the general part does not compare old and new, unlike saving the line widths, which skips
// equal values.
TEST_F(Commands, SaveGeneralWithUnchangedValuesStillSavesAndAnnounces) {
  ASSERT_TRUE(save_general(services, general()));
  const std::string first = read_file(config_file());
  host.calls.clear();
  ASSERT_TRUE(save_general(services, general()));
  // The backup holds the file from the first save, which proves that the second one really wrote.
  EXPECT_EQ(read_file(backup_file()), first);  // written again, the previous file kept
  EXPECT_EQ(host.calls, (std::vector<std::string>{"emit config-changed", "theme dark"}));
}

// The entry is off and cannot be created, so the preference sent as true is corrected to false.
// This must happen before the announcement, or the pages would show a setting that did not take
// effect.
TEST_F(Commands, SaveGeneralAnnouncesTheAutostartCorrection) {
  platform.autostart.enabled = false;
  platform.autostart.change_failure = "denied";
  GeneralConfig sent = general();
  sent.auto_start = true;
  ASSERT_TRUE(save_general(services, sent));
  EXPECT_FALSE(live().general.auto_start);
  EXPECT_FALSE(on_disk().general.auto_start);
  EXPECT_NE(host.payloads.at(0).find(R"("autoStart":false)"), std::string::npos);
}

TEST_F(Commands, SaveLineWidthsOnlyWhenSomethingChanged) {
  testing::LogCapture log(log::Level::Info);
  // The same widths as the live ones: no call, no file and no log line.
  ASSERT_TRUE(save_line_widths(services, {325, 325, 325, 325}));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_TRUE(log.messages().empty());

  // 400 is 22 away from 422 and 75 away from 325, so it is stored as 422.
  ASSERT_TRUE(save_line_widths(services, {400, 325, 325, 325}));  // snapped to the stored steps
  EXPECT_EQ(live().general.line_widths, (LineWidthsConfig{422, 325, 325, 325}));
  EXPECT_EQ(on_disk().general.line_widths, live().general.line_widths);
  EXPECT_EQ(host.calls, std::vector<std::string>{"emit config-changed"});
  EXPECT_EQ(host.payloads[0], serialize_app_config_json(live()));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Line widths saved"});
}

// The locale is stored exactly as sent, "ZH-cn" and the empty text included; only the language
// flag depends on whether it starts with a lower-case "zh".
TEST_F(Commands, SaveLocaleSwitchesTheNativeLanguage) {
  const struct {
    const char* locale;
    bool chinese;
  } cases[] = {{"zh", true}, {"zh-TW", true}, {"ZH-cn", false}, {"en", false}, {"", false}, {"zh-CN", true}};
  host.settings_open = true;
  for (const auto& c : cases) {
    host.calls.clear();
    testing::LogCapture log(log::Level::Info);
    ASSERT_TRUE(save_locale(services, c.locale));
    EXPECT_EQ(live().general.locale, c.locale);
    EXPECT_EQ(on_disk().general.locale, c.locale);
    EXPECT_EQ(chinese_ui.load(), c.chinese);
    // The tray comes first, then the window title, which is set only while the settings window is
    // open.
    const std::vector<std::string> calls = {
        std::string("tray ") + (c.chinese ? "zh" : "en"),
        std::string("title ") + (c.chinese ? "Pemberlo Scorvel 设置" : "Scorvel Settings")};
    EXPECT_EQ(host.calls, calls);
    EXPECT_EQ(log.messages().back(), std::string("Locale changed to ") + c.locale);
  }
  EXPECT_TRUE(host.payloads.empty());  // no "config-changed"

  // Closed settings window: no title, still logged.
  host.settings_open = false;
  host.calls.clear();
  testing::LogCapture log(log::Level::Info);
  ASSERT_TRUE(save_locale(services, "en"));
  EXPECT_EQ(host.calls, std::vector<std::string>{"tray en"});
  EXPECT_EQ(log.count("Locale changed to en"), 1);
}

// A tray failure does not stop the rest: the title is still attempted and the locale is still
// saved. The command answers with the tray's error, while the title's failure only reaches the
// log.
TEST_F(Commands, SaveLocaleRetitlesEvenWhenTheTrayFails) {
  host.settings_open = true;
  host.tray_failure = "no tray";
  host.title_failure = "gone";
  testing::LogCapture log(log::Level::Info);
  auto reply = save_locale(services, "zh-CN");
  ASSERT_FALSE(reply);
  EXPECT_EQ(app_error_to_string(reply.error()), "no tray");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray zh", "title Pemberlo Scorvel 设置"}));
  EXPECT_EQ(log.count("Failed to set settings window title: gone"), 1);
  EXPECT_TRUE(chinese_ui.load());
  EXPECT_EQ(on_disk().general.locale, "zh-CN");
}

TEST_F(Commands, AFailedWriteIsAnsweredAfterTheChangeIsApplied) {
  // A directory stands where the temporary file should be written, so opening that file fails. The
  // entry inside keeps the directory from being removed as if it were empty.
  fs::create_directories(config_file().parent_path() / "config.json.tmp" / "blocker");
  const std::string failure =
      "Config error: Failed to write config to " + config_file().string() + ": Is a directory (os error 21)";
  host.settings_open = true;

  testing::LogCapture log(log::Level::Info);
  GeneralConfig light = general();
  light.theme = ThemePreference::Light;
  auto saved_general = save_general(services, light);
  ASSERT_FALSE(saved_general);
  EXPECT_EQ(app_error_to_string(saved_general.error()), failure);
  // The live value stays changed although the file was not written; the pages and the theme have
  // already followed it.
  EXPECT_EQ(live().general.theme, ThemePreference::Light);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"emit config-changed", "theme light"}));

  host.calls.clear();
  auto widths = save_line_widths(services, {325, 325, 325, 920});
  ASSERT_FALSE(widths);
  EXPECT_EQ(app_error_to_string(widths.error()), failure);
  EXPECT_EQ(live().general.line_widths.text, 920u);
  EXPECT_EQ(host.calls, std::vector<std::string>{"emit config-changed"});

  host.calls.clear();
  auto locale = save_locale(services, "zh");
  ASSERT_FALSE(locale);
  EXPECT_EQ(app_error_to_string(locale.error()), failure);
  EXPECT_TRUE(chinese_ui.load());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray zh", "title Pemberlo Scorvel 设置"}));
  // Each of the three logs its change as done, then answers the write failure.
  for (const char* done : {"General config saved", "Line widths saved", "Locale changed to zh"})
    EXPECT_EQ(log.count(done), 1) << done;

  // Without a config folder at all the commands say so too.
  platform.system.folders.erase(platform::KnownFolder::RoamingAppData);
  // Here the folder itself cannot be determined, so the error comes before any path is known and
  // names none.
  auto no_dir = save_general(services, general());
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(app_error_to_string(no_dir.error()), "Config error: failed to get config dir");
}

// The pages miss the news, but the configuration is saved, so the command still answers success.
TEST_F(Commands, AFailedAnnouncementIsLoggedOnly) {
  host.emit_failure = "no pages";
  testing::LogCapture log;
  EXPECT_TRUE(save_general(services, general()));
  EXPECT_EQ(log.count("Failed to emit config-changed: no pages"), 1);
}

TEST_F(Commands, PortableAndAutostartSupportAreOpposite) {
  EXPECT_FALSE(is_portable(platform.system));
  EXPECT_TRUE(supports_autostart(platform.system));
  ::scorvel::testing::set_portable_root(dir.path() / "app");
  EXPECT_TRUE(is_portable(platform.system));
  EXPECT_FALSE(supports_autostart(platform.system));
}

// A holder that fails with an exception marks the lock as poisoned. Later users still get the
// data, with a warning in the log.
TEST_F(Commands, PoisonedConfigLockStillAnswers) {
  std::thread([&] {
    // The exception is caught inside the thread, because one that leaves a thread ends the whole
    // program. By then the guard has been destroyed during unwinding, which is what marks the
    // lock.
    try {
      auto held = lock_or_recover(config);
      held->general.theme = ThemePreference::System;
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }).join();
  testing::LogCapture log;
  auto reply = get_config(config);
  // The change made before the failure is kept; recovering does not restore an earlier state.
  EXPECT_NE(reply.value().find(R"("theme":"system")"), std::string::npos);
  EXPECT_EQ(log.count("Mutex was poisoned, recovering"), 1);
  (void)get_config(config);
  // Recovering does not clear the mark, so the second use logs the warning again.
  EXPECT_EQ(log.count("Mutex was poisoned, recovering"), 2);
}

}  // namespace
}  // namespace scorvel::config::test
