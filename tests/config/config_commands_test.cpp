#include "config/config_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "config_fixture.h"
#include "support/log_capture.h"

namespace scorvel::config::test {
namespace {

// A command's reply: JSON text on success, the error text otherwise.
using CommandReply = std::expected<std::string, std::string>;

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

CommandReply null_reply(const std::expected<void, AppError>& result) {
  if (!result) return std::unexpected(app_error_to_string(result.error()));
  return std::string("null");
}

// Calls the commands by name with page-style arguments, decoding them as the dispatcher does.
std::optional<CommandReply> handle_config_command(ConfigServices& services, std::string_view name,
                                                  const nlohmann::json& args) {
  if (name == "get_config") {
    auto text = get_config(services.config);
    if (!text) return std::unexpected(app_error_to_string(text.error()));
    return *text;
  }
  if (name == "is_portable") return std::string(is_portable(services.system) ? "true" : "false");
  if (name == "supports_autostart") return std::string(supports_autostart(services.system) ? "true" : "false");

  if (name == "save_general") {
    const nlohmann::json* value = find_arg(args, "general");
    if (!value) return std::unexpected(missing_key(name, "general"));
    auto general = general_config_from_json(*value);
    if (!general) return std::unexpected(invalid_args(name, "general", general.error()));
    return null_reply(save_general(services, std::move(*general)));
  }
  if (name == "save_line_widths") {
    const nlohmann::json* value = find_arg(args, "lineWidths");
    if (!value) return std::unexpected(missing_key(name, "lineWidths"));
    auto widths = line_widths_from_json(*value);
    if (!widths) return std::unexpected(invalid_args(name, "lineWidths", widths.error()));
    return null_reply(save_line_widths(services, *widths));
  }
  if (name == "save_locale") {
    const nlohmann::json* value = find_arg(args, "locale");
    if (!value) return std::unexpected(missing_key(name, "locale"));
    auto locale = text_from_json(*value);
    if (!locale) return std::unexpected(invalid_args(name, "locale", locale.error()));
    return null_reply(save_locale(services, std::move(*locale)));
  }
  return std::nullopt;
}

class Commands : public ConfigTest {
 protected:
  Commands() { platform.autostart.enabled = true; }

  std::optional<CommandReply> run(std::string_view name, const std::string& args = "{}") {
    return handle_config_command(services, name, nlohmann::json::parse(args));
  }
  AppConfig live() { return clone_app_config(*lock_or_recover(config)); }
  AppConfig on_disk() { return deserialize_app_config(read_file(config_file())).value(); }

  Guarded<AppConfig> config;
  FakeConfigHost host;
  ConfigServices services{config, platform.system, platform.autostart, host};
};

TEST_F(Commands, GetConfigAnswersTheLiveConfigurationAsCompactJson) {
  auto reply = run("get_config");
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(**reply, serialize_app_config_json(default_app_config()));
  lock_or_recover(config)->general.theme = ThemePreference::Light;
  EXPECT_EQ(**run("get_config"), serialize_app_config_json(live()));
  EXPECT_FALSE(run("save_shortcuts").has_value());  // not one of these commands
}

TEST_F(Commands, SaveGeneralStoresNormalisesAndAnnouncesInOrder) {
  host.overlay_up = true;
  testing::LogCapture log(log::Level::Info);
  auto reply = run("save_general", R"({"general":{"dragMode":null,"enableDragging":true,"angleSnapStep":90.5,)"
                                   R"("theme":"Light","toolbarVisibility":true,"locale":"zh-CN",)"
                                   R"("lineWidths":{"stroke":2.5},"autoStart":true,"unknown":[1]}})");
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(**reply, "null");

  const GeneralConfig& g = live().general;
  EXPECT_EQ(g.drag_mode, DragMode::Hover);
  EXPECT_FALSE(g.enable_dragging);
  EXPECT_EQ(g.angle_snap_step, 15.0);
  EXPECT_EQ(g.theme, ThemePreference::Dark);
  EXPECT_EQ(g.toolbar_visibility, ToolbarVisibility::Space);
  EXPECT_EQ(g.line_widths.stroke, 251u);
  EXPECT_EQ(g.locale, "zh-CN");
  EXPECT_FALSE(g.whiteboard_preserve_drawings);  // missing keys take their defaults
  EXPECT_EQ(on_disk(), live());
  EXPECT_FALSE(use_chinese_ui());  // only save_locale changes the native language

  const std::vector<std::string> calls = {"emit config-changed", "toolbar hide", "theme dark"};
  EXPECT_EQ(host.calls, calls);
  EXPECT_EQ(host.payloads.at(0), serialize_app_config_json(live()));
  EXPECT_EQ(host.payloads[0].find("enableDragging"), std::string::npos);
  EXPECT_EQ(log.messages().back(), "General config saved");
}

TEST_F(Commands, SaveGeneralTogglesTheToolbarOnlyWhileTheOverlayIsInUse) {
  const struct {
    bool overlay_up;
    const char* visibility;
    std::optional<std::string> call;
  } cases[] = {
      {false, "always", {}},
      {false, "space", {}},
      {true, "always", "toolbar show"},
      {true, "space", "toolbar hide"},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    host.overlay_up = c.overlay_up;
    ASSERT_TRUE(**run("save_general", std::string(R"({"general":{"toolbarVisibility":")") + c.visibility + "\"}}") ==
                "null");
    std::vector<std::string> expected = {"emit config-changed"};
    if (c.call) expected.push_back(*c.call);
    expected.push_back("theme dark");
    EXPECT_EQ(host.calls, expected);
  }
}

TEST_F(Commands, SaveGeneralWithUnchangedValuesStillSavesAndAnnounces) {
  ASSERT_TRUE(*run("save_general", R"({"general":{}})"));
  const std::string first = read_file(config_file());
  host.calls.clear();
  ASSERT_TRUE(*run("save_general", R"({"general":{}})"));
  EXPECT_EQ(read_file(backup_file()), first);  // written again, the previous file kept
  EXPECT_EQ(host.calls, (std::vector<std::string>{"emit config-changed", "theme dark"}));
}

TEST_F(Commands, SaveGeneralAnnouncesTheAutostartCorrection) {
  platform.autostart.enabled = false;
  platform.autostart.change_failure = "denied";
  ASSERT_TRUE(*run("save_general", R"({"general":{"autoStart":true}})"));
  EXPECT_FALSE(live().general.auto_start);
  EXPECT_FALSE(on_disk().general.auto_start);
  EXPECT_NE(host.payloads.at(0).find(R"("autoStart":false)"), std::string::npos);
}

TEST_F(Commands, ArgumentErrorsChangeNothing) {
  const struct {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"save_general", "{}", "command save_general missing required key general"},
      {"save_general", R"({"general":{"preserveDrawings":null}})",
       "invalid args `general` for command `save_general`: invalid type: null, expected a boolean"},
      {"save_general", R"({"general":"x"})",
       R"(invalid args `general` for command `save_general`: invalid type: string "x", expected struct GeneralConfig)"},
      {"save_line_widths", R"({"lineWidths":[1,2,3,4,5]})",
       "invalid args `lineWidths` for command `save_line_widths`: trailing characters"},
      {"save_line_widths", R"({"lineWidths":{"stroke":"3"}})",
       R"(invalid args `lineWidths` for command `save_line_widths`: invalid type: string "3", expected f64)"},
      {"save_line_widths", "{}", "command save_line_widths missing required key lineWidths"},
      {"save_locale", R"({"locale":null})",
       "invalid args `locale` for command `save_locale`: invalid type: null, expected a string"},
      {"save_locale", R"({"locale":5})",
       "invalid args `locale` for command `save_locale`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto reply = run(c.command, c.args);
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->has_value()) << c.args;
    EXPECT_EQ(reply->error(), c.error);
  }
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_EQ(live(), default_app_config());
}

TEST_F(Commands, SaveLineWidthsOnlyWhenSomethingChanged) {
  testing::LogCapture log(log::Level::Info);
  ASSERT_EQ(**run("save_line_widths", R"({"lineWidths":{"stroke":325,"highlighter":325,"eraser":325,"text":325}})"),
            "null");
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_TRUE(log.messages().empty());

  ASSERT_EQ(**run("save_line_widths", "{\"lineWidths\":[4]}"), "null");
  EXPECT_EQ(live().general.line_widths, (LineWidthsConfig{422, 325, 325, 325}));
  EXPECT_EQ(on_disk().general.line_widths, live().general.line_widths);
  EXPECT_EQ(host.calls, std::vector<std::string>{"emit config-changed"});
  EXPECT_EQ(host.payloads[0], serialize_app_config_json(live()));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Line widths saved"});
}

TEST_F(Commands, SaveLocaleSwitchesTheNativeLanguage) {
  const struct {
    const char* locale;
    bool chinese;
  } cases[] = {{"zh", true}, {"zh-TW", true}, {"ZH-cn", false}, {"en", false}, {"", false}, {"zh-CN", true}};
  host.settings_open = true;
  for (const auto& c : cases) {
    host.calls.clear();
    testing::LogCapture log(log::Level::Info);
    ASSERT_EQ(**run("save_locale", std::string(R"({"locale":")") + c.locale + "\"}"), "null");
    EXPECT_EQ(live().general.locale, c.locale);
    EXPECT_EQ(on_disk().general.locale, c.locale);
    EXPECT_EQ(use_chinese_ui(), c.chinese);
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
  ASSERT_TRUE(*run("save_locale", R"({"locale":"en"})"));
  EXPECT_EQ(host.calls, std::vector<std::string>{"tray en"});
  EXPECT_EQ(log.count("Locale changed to en"), 1);
}

TEST_F(Commands, SaveLocaleRetitlesEvenWhenTheTrayFails) {
  host.settings_open = true;
  host.tray_failure = "no tray";
  host.title_failure = "gone";
  testing::LogCapture log(log::Level::Info);
  auto reply = run("save_locale", R"({"locale":"zh-CN"})");
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error(), "no tray");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray zh", "title Pemberlo Scorvel 设置"}));
  EXPECT_EQ(log.count("Failed to set settings window title: gone"), 1);
  EXPECT_TRUE(use_chinese_ui());
  EXPECT_EQ(on_disk().general.locale, "zh-CN");
}

TEST_F(Commands, AFailedWriteIsAnsweredAfterTheChangeIsApplied) {
  fs::create_directories(config_file().parent_path() / "config.json.tmp" / "blocker");
  const std::string failure =
      "Config error: Failed to write config to " + config_file().string() + ": Is a directory (os error 21)";
  host.settings_open = true;

  auto general = run("save_general", R"({"general":{"theme":"light"}})");
  ASSERT_FALSE(*general);
  EXPECT_EQ(general->error(), failure);
  EXPECT_EQ(live().general.theme, ThemePreference::Light);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"emit config-changed", "theme light"}));

  host.calls.clear();
  auto widths = run("save_line_widths", R"({"lineWidths":{"text":9.2}})");
  ASSERT_FALSE(*widths);
  EXPECT_EQ(widths->error(), failure);
  EXPECT_EQ(live().general.line_widths.text, 920u);
  EXPECT_EQ(host.calls, std::vector<std::string>{"emit config-changed"});

  host.calls.clear();
  auto locale = run("save_locale", R"({"locale":"zh"})");
  ASSERT_FALSE(*locale);
  EXPECT_EQ(locale->error(), failure);
  EXPECT_TRUE(use_chinese_ui());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"tray zh", "title Pemberlo Scorvel 设置"}));

  // Without a config folder at all the commands say so too.
  platform.system.folders.erase(platform::KnownFolder::RoamingAppData);
  auto no_dir = run("save_general", R"({"general":{}})");
  ASSERT_FALSE(*no_dir);
  EXPECT_EQ(no_dir->error(), "Config error: failed to get config dir");
}

TEST_F(Commands, AFailedAnnouncementIsLoggedOnly) {
  host.emit_failure = "no pages";
  testing::LogCapture log;
  EXPECT_EQ(**run("save_general", R"({"general":{}})"), "null");
  EXPECT_EQ(log.count("Failed to emit config-changed: no pages"), 1);
}

TEST_F(Commands, PortableAndAutostartSupportAreOpposite) {
  EXPECT_EQ(**run("is_portable"), "false");
  EXPECT_EQ(**run("supports_autostart"), "true");
  set_portable_root_for_tests(dir.path() / "app");
  EXPECT_EQ(**run("is_portable"), "true");
  EXPECT_EQ(**run("supports_autostart"), "false");
}

TEST_F(Commands, PoisonedConfigLockStillAnswers) {
  std::thread([&] {
    try {
      auto held = lock_or_recover(config);
      held->general.theme = ThemePreference::System;
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }).join();
  testing::LogCapture log;
  auto reply = run("get_config");
  EXPECT_NE((*reply)->find(R"("theme":"system")"), std::string::npos);
  EXPECT_EQ(log.count("Mutex was poisoned, recovering"), 1);
  run("get_config");
  EXPECT_EQ(log.count("Mutex was poisoned, recovering"), 2);
}

}  // namespace
}  // namespace scorvel::config::test
