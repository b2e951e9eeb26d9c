// The configuration commands as the pages call them: what they store and write, what they
// announce, and what they ask of the toolbar, the theme, the tray and the settings window, in
// order.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "dispatcher_fixture.h"
#include "support/log_capture.h"
#include "support/toolbar_changes.h"

namespace scorvel::commands::test {
namespace {

// Builds the application with services that write down what they are asked, and merges these notes
// with the emitted events and the toolbar's changes into one list, so that a test can compare the
// order across all of them.
class ConfigCommands : public DispatcherTest {
 protected:
  ConfigCommands() {
    build(FakeServices::Calls{
        .apply_theme = [this](shell::App&,
                              config::ThemePreference theme) { note("theme " + std::string(config::json_text(theme))); },
        .build_tray_menu = [this](shell::App&) -> std::expected<void, std::string> {
          // Reads the language flag at the moment the menu is rebuilt, so a noted "tray zh" also
          // proves that the flag was switched before the rebuild.
          note(std::string("tray ") + (state->chinese_ui.load() ? "zh" : "en"));
          // Fails after noting the call, so a failed rebuild still appears in the list.
          if (tray_failure) return std::unexpected(*tray_failure);
          return {};
        },
    });
    app->listen("config-changed", [this](const Json& payload) {
      note("emit config-changed");
      payloads.push_back(payload.dump());
    });
  }

  // What the commands did so far, the toolbar's shows and hides in their place among the rest.
  const std::vector<std::string>& calls() {
    // Toolbar changes made after the last note have not been copied yet and would otherwise be
    // lacking at the end of the list.
    note_toolbar();
    return seen;
  }
  void forget() {
    // Copies the pending toolbar changes before clearing, so that they are dropped here and do not
    // turn up in the next calls().
    note_toolbar();
    seen.clear();
    payloads.clear();
  }

  // The folder name is the application identifier that the dispatcher fixture gives to the
  // builder; the two must stay equal.
  fs::path config_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json"; }
  fs::path backup_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json.bak"; }
  // Returns a copy, so the lock is released before the caller compares anything or sends the next
  // command.
  config::AppConfig live() { return config::clone_app_config(*lock_or_recover(state->config)); }
  config::AppConfig on_disk() {
    // Parses the file as the application would; value() throws when the text is refused, which
    // fails the test.
    return config::deserialize_app_config(::scorvel::testing::read_file(config_file())).value();
  }
  // The serializer takes a whole configuration, so the section is placed in a default one and cut
  // out again. This gives the key names that the pages send.
  static Json general(const config::GeneralConfig& value) {
    config::AppConfig whole = config::default_app_config();
    whole.general = value;
    return config::app_config_to_json_value(whole)["general"];
  }
  static config::GeneralConfig defaults() { return config::default_app_config().general; }

  // The call's answer: null, or its error text.
  Json save_general(const config::GeneralConfig& value) { return answer(call("save_general", {{"general", general(value)}})); }
  // Sends the widths alone under "lineWidths"; the other general settings used here merely help to
  // produce their JSON.
  Json save_line_widths(const config::LineWidthsConfig& w) {
    config::GeneralConfig with = defaults();
    with.line_widths = w;
    return answer(call("save_line_widths", {{"lineWidths", general(with)["lineWidths"]}}));
  }
  Json save_locale(const std::string& locale) { return answer(call("save_locale", {{"locale", locale}})); }
  // Turns both outcomes into one JSON value, so a test compares with nullptr for success or with
  // the error string.
  static Json answer(const Json& reply) {
    EXPECT_TRUE(reply.is_object()) << "not answered";
    return reply.value("ok", false) ? value_of(reply) : Json(error_of(reply));
  }

  // While set, every tray rebuild fails with this text.
  std::optional<std::string> tray_failure;
  std::vector<std::string> payloads;

 private:
  void note(std::string what) {
    // Toolbar changes are not reported by a callback. Copying them before each new note puts those
    // that happened earlier in front of it.
    note_toolbar();
    seen.push_back(std::move(what));
  }
  // The list of changes is worked out anew from all host calls each time, and toolbar_seen counts
  // those already copied. With three changes and toolbar_seen at 1, the second and third are
  // appended.
  void note_toolbar() {
    const auto changes = ::scorvel::testing::toolbar_changes(fake.calls);
    for (; toolbar_seen < changes.size(); ++toolbar_seen) seen.push_back(changes[toolbar_seen]);
  }

  std::vector<std::string> seen;
  // Is not reset by forget(), because the host's calls are not cleared there either; a reset would
  // bring old changes back.
  std::size_t toolbar_seen = 0;
};

TEST_F(ConfigCommands, GetConfigAnswersTheLiveConfigurationAsCompactJson) {
  EXPECT_EQ(value_of(call("get_config")).dump(), config::serialize_app_config_json(config::default_app_config()));
  // Changes the configuration in memory without writing it, so the second answer can come from
  // nowhere but the live state. Both comparisons are of text, so key order and spacing count too.
  lock_or_recover(state->config)->general.theme = config::ThemePreference::Light;
  EXPECT_EQ(value_of(call("get_config")).dump(), config::serialize_app_config_json(live()));
}

// The pages' tests share one configuration fixture; it must stay what get_config really sends.
TEST_F(ConfigCommands, PageFixtureIsWhatGetConfigSendsForTheDefaults) {
  // Both sides are parsed first, so the fixture file may be formatted freely; keys and values must
  // match.
  EXPECT_EQ(nlohmann::json::parse(value_of(call("get_config")).dump()),
            nlohmann::json::parse(::scorvel::testing::read_file(SCORVEL_PAGE_CONFIG_FIXTURE)));
}

TEST_F(ConfigCommands, SaveGeneralStoresNormalisesAndAnnouncesInOrder) {
  *lock_or_recover(state->overlay_mode) = state::OverlayMode::Drawing;
  ::scorvel::testing::LogCapture log(log::Level::Info);
  Json sent = general(defaults());
  // Without "dragMode", the older flag "enableDragging" decides: true is stored as
  // DragMode::Hover, and the flag itself is cleared and left out of the announced JSON.
  sent.erase("dragMode");
  sent["enableDragging"] = true;
  // Stored as 15.0, while the stroke width 250 below becomes 251; the file and the announcement
  // must carry the corrected values.
  sent["angleSnapStep"] = 90.5;
  sent["theme"] = "light";
  sent["toolbarVisibility"] = "space";
  sent["locale"] = "zh-CN";
  sent["lineWidths"]["stroke"] = 250;
  // The fixture's autostart entry is already enabled, so nothing has to be corrected and a single
  // announcement follows.
  sent["autoStart"] = true;
  EXPECT_EQ(answer(call("save_general", {{"general", sent}})), nullptr);

  // Binding a reference to a member of the returned copy keeps the whole copy alive until the end
  // of the test.
  const config::GeneralConfig& g = live().general;
  EXPECT_EQ(g.drag_mode, config::DragMode::Hover);
  EXPECT_FALSE(g.enable_dragging);
  EXPECT_EQ(g.angle_snap_step, 15.0);
  EXPECT_EQ(g.theme, config::ThemePreference::Light);
  EXPECT_EQ(g.line_widths.stroke, 251u);
  EXPECT_EQ(g.locale, "zh-CN");
  EXPECT_EQ(on_disk(), live());
  EXPECT_FALSE(state->chinese_ui.load());  // only save_locale changes the native language

  // The toolbar is hidden because the visibility is now "space" while the overlay is in drawing
  // mode. The event must come first, then the toolbar, then the theme.
  EXPECT_EQ(calls(), (std::vector<std::string>{"emit config-changed", "toolbar hidden", "theme light"}));
  EXPECT_EQ(payloads.at(0), config::serialize_app_config_json(live()));
  EXPECT_EQ(payloads[0].find("enableDragging"), std::string::npos);
  EXPECT_EQ(log.messages().back(), "General config saved");
}

TEST_F(ConfigCommands, SaveGeneralWithUnchangedValuesStillSavesAndAnnounces) {
  ASSERT_EQ(save_general(defaults()), nullptr);
  // Kept to show below that the second save moved this text to the backup file.
  const std::string first = ::scorvel::testing::read_file(config_file());
  forget();
  ASSERT_EQ(save_general(defaults()), nullptr);
  EXPECT_EQ(::scorvel::testing::read_file(backup_file()), first);  // written again, the previous file kept
  EXPECT_EQ(calls(), (std::vector<std::string>{"emit config-changed", "theme dark"}));
}

TEST_F(ConfigCommands, SaveGeneralAnnouncesTheAutostartCorrection) {
  // The entry is off and cannot be changed, so the request to turn autostart on fails. The save
  // itself still succeeds, but memory and file end with false.
  fake.autostart.enabled = false;
  fake.autostart.change_failure = "denied";
  config::GeneralConfig sent = defaults();
  sent.auto_start = true;
  ASSERT_EQ(save_general(sent), nullptr);
  EXPECT_FALSE(live().general.auto_start);
  EXPECT_FALSE(on_disk().general.auto_start);
  // Announced as saved, then as corrected once the entry was looked at.
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_NE(payloads[0].find(R"("autoStart":true)"), std::string::npos);
  EXPECT_NE(payloads[1].find(R"("autoStart":false)"), std::string::npos);
}

TEST_F(ConfigCommands, SaveLineWidthsOnlyWhenSomethingChanged) {
  ::scorvel::testing::LogCapture log(log::Level::Info);
  // These widths equal the defaults, so the command succeeds with no event, file or log line.
  ASSERT_EQ(save_line_widths({325, 325, 325, 325}), nullptr);
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_TRUE(log.messages().empty());

  // 400 is stored as 422, whereas 325 stays as it is. Unlike save_general, this command does not
  // apply the theme.
  ASSERT_EQ(save_line_widths({400, 325, 325, 325}), nullptr);  // snapped to the stored steps
  EXPECT_EQ(live().general.line_widths, (config::LineWidthsConfig{422, 325, 325, 325}));
  EXPECT_EQ(on_disk().general.line_widths, live().general.line_widths);
  EXPECT_EQ(calls(), std::vector<std::string>{"emit config-changed"});
  EXPECT_EQ(payloads.at(0), config::serialize_app_config_json(live()));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Line widths saved"});
}

// The rows show that the check for Chinese minds letter case: "zh-TW" counts, "ZH-cn" does not.
// The locale is stored as sent in each case, and an empty one gives English.
TEST_F(ConfigCommands, SaveLocaleSwitchesTheNativeLanguage) {
  const struct {
    const char* locale;
    bool chinese;
  } cases[] = {{"zh", true}, {"zh-TW", true}, {"ZH-cn", false}, {"en", false}, {"", false}, {"zh-CN", true}};
  open("settings");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    forget();
    ::scorvel::testing::LogCapture log(log::Level::Info);
    ASSERT_EQ(save_locale(c.locale), nullptr);
    EXPECT_EQ(live().general.locale, c.locale);
    EXPECT_EQ(on_disk().general.locale, c.locale);
    EXPECT_EQ(state->chinese_ui.load(), c.chinese);
    EXPECT_EQ(calls(), std::vector<std::string>{std::string("tray ") + (c.chinese ? "zh" : "en")});
    EXPECT_EQ(fake.host.window_by_label("settings")->title, c.chinese ? "Pemberlo Scorvel 设置" : "Scorvel Settings");
    EXPECT_EQ(log.messages().back(), std::string("Locale changed to ") + c.locale);
  }
  EXPECT_TRUE(payloads.empty());  // no "config-changed"

  // Closed settings window: no title, still logged.
  ASSERT_TRUE(app->get_window("settings")->destroy());
  // Lets the host finish the destruction; the check below makes sure that the window is really
  // gone before the locale changes again.
  fake.host.run_pending();
  ASSERT_FALSE(app->get_window("settings"));
  forget();
  ::scorvel::testing::LogCapture log(log::Level::Info);
  ASSERT_EQ(save_locale("en"), nullptr);
  EXPECT_EQ(calls(), std::vector<std::string>{"tray en"});
  EXPECT_EQ(log.count("Locale changed to en"), 1);
}

// The tray's error becomes the answer, yet the language flag, the window title and the file have
// all changed by then. An error from save_locale therefore does not mean that nothing happened.
TEST_F(ConfigCommands, SaveLocaleRetitlesEvenWhenTheTrayFails) {
  open("settings");
  tray_failure = "no tray";
  EXPECT_EQ(save_locale("zh-CN"), "no tray");
  EXPECT_EQ(calls(), std::vector<std::string>{"tray zh"});
  EXPECT_EQ(fake.host.window_by_label("settings")->title, "Pemberlo Scorvel 设置");
  EXPECT_TRUE(state->chinese_ui.load());
  EXPECT_EQ(on_disk().general.locale, "zh-CN");
}

TEST_F(ConfigCommands, AFailedWriteIsAnsweredAfterTheChangeIsApplied) {
  // A directory stands where the temporary file should be written, so each save fails there. The
  // child inside keeps a plain remove from clearing it away.
  fs::create_directories(config_file().parent_path() / "config.json.tmp" / "blocker");
  // The text names the final path, not the temporary one. Error 21 is the Linux code for writing
  // to a directory, so this expectation is tied to that platform.
  const std::string failure =
      "Config error: Failed to write config to " + config_file().string() + ": Is a directory (os error 21)";
  open("settings");

  ::scorvel::testing::LogCapture log(log::Level::Info);
  config::GeneralConfig light = defaults();
  light.theme = config::ThemePreference::Light;
  EXPECT_EQ(save_general(light), failure);
  EXPECT_EQ(live().general.theme, config::ThemePreference::Light);
  EXPECT_EQ(calls(), (std::vector<std::string>{"emit config-changed", "theme light"}));

  forget();
  // 920 is already a stored step, so it is kept unchanged and the failure comes from the write
  // alone.
  EXPECT_EQ(save_line_widths({325, 325, 325, 920}), failure);
  EXPECT_EQ(live().general.line_widths.text, 920u);
  EXPECT_EQ(calls(), std::vector<std::string>{"emit config-changed"});

  forget();
  EXPECT_EQ(save_locale("zh"), failure);
  EXPECT_TRUE(state->chinese_ui.load());
  EXPECT_EQ(calls(), std::vector<std::string>{"tray zh"});
  EXPECT_EQ(fake.host.window_by_label("settings")->title, "Pemberlo Scorvel 设置");
  // Each of the three logs its change as done, then answers the write failure.
  for (const char* done : {"General config saved", "Line widths saved", "Locale changed to zh"})
    EXPECT_EQ(log.count(done), 1) << done;

  // Without a config folder at all the commands say so too.
  fake.system.folders.erase(platform::KnownFolder::RoamingAppData);
  EXPECT_EQ(save_general(defaults()), "Config error: failed to get config dir");
}

// The same running application is asked before and after the portable root is set, so the answers
// must follow the current state and not the first one given.
TEST_F(ConfigCommands, PortableAndAutostartSupportAreOpposite) {
  EXPECT_EQ(value_of(call("is_portable")), false);
  EXPECT_EQ(value_of(call("supports_autostart")), true);
  ::scorvel::testing::set_portable_root(dir.path() / "app");
  EXPECT_EQ(value_of(call("is_portable")), true);
  EXPECT_EQ(value_of(call("supports_autostart")), false);
}

// The exception leaves the block while the guard is held, which marks the lock as poisoned. It is
// caught inside the thread because an exception escaping a thread would end the process.
TEST_F(ConfigCommands, PoisonedConfigLockStillAnswers) {
  std::thread([&] {
    try {
      auto held = lock_or_recover(state->config);
      held->general.theme = config::ThemePreference::System;
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }).join();
  ::scorvel::testing::LogCapture log;
  // The theme set before the throw is still there: recovery keeps the data as the failed holder
  // left it.
  EXPECT_EQ(value_of(call("get_config"))["general"]["theme"], "system");
  EXPECT_EQ(log.count("Mutex was poisoned, recovering"), 1);
  (void)call("get_config");
  // Recovery does not clear the mark, so the second get_config logs the message again and the
  // count goes from 1 to 2.
  EXPECT_EQ(log.count("Mutex was poisoned, recovering"), 2);
}

}  // namespace
}  // namespace scorvel::commands::test
