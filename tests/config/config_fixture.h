#pragma once
// Shared pieces of the configuration tests: a temporary folder, a fake platform set up as an
// installed program whose roaming folder lies in it, and a recording command host.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_commands.h"
#include "platform/fake/autostart.h"
#include "platform/fake/clock.h"
#include "platform/fake/system.h"
#include "support/fake_app_world.h"

namespace scorvel::config::test {

namespace fs = std::filesystem;

using ::scorvel::testing::read_file;
using ::scorvel::testing::TempDir;
using ::scorvel::testing::write_file;

// The fake facilities the configuration uses.
struct ConfigFakes {
  platform::fake::FakeClock clock;
  platform::fake::FakeSystem system;
  platform::fake::FakeAutostart autostart;
};

// An installed program whose folders lie in a temporary folder.
class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    ::scorvel::testing::reset_config_cells();
    ::scorvel::testing::install_program(platform.system, dir.path());
  }
  ~ConfigTest() override { ::scorvel::testing::reset_config_cells(); }

  fs::path config_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json"; }
  fs::path backup_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json.bak"; }

  TempDir dir{"scorvel-config"};
  ConfigFakes platform;
};

struct FakeConfigHost final : ConfigCommandHost {
  // The tray is built in the language this flag names.
  explicit FakeConfigHost(const std::atomic<bool>& chinese) : chinese_ui(chinese) {}

  std::expected<void, std::string> emit_to_all(std::string_view event, const std::string& payload) override {
    calls.push_back("emit " + std::string(event));
    payloads.push_back(payload);
    if (emit_failure) return std::unexpected(*emit_failure);
    return {};
  }
  bool overlay_in_use() override { return overlay_up; }
  void apply_toolbar_visibility(bool visible) override {
    calls.push_back(visible ? "toolbar show" : "toolbar hide");
  }
  void apply_theme(ThemePreference theme) override { calls.push_back("theme " + std::string(json_text(theme))); }
  std::expected<void, std::string> build_tray_menu() override {
    calls.push_back(std::string("tray ") + (chinese_ui.load() ? "zh" : "en"));
    if (tray_failure) return std::unexpected(*tray_failure);
    return {};
  }
  std::optional<std::expected<void, std::string>> set_settings_window_title(const std::string& title) override {
    if (!settings_open) return std::nullopt;
    calls.push_back("title " + title);
    if (title_failure) return std::expected<void, std::string>(std::unexpected(*title_failure));
    return std::expected<void, std::string>{};
  }

  const std::atomic<bool>& chinese_ui;
  std::vector<std::string> calls;
  std::vector<std::string> payloads;
  bool overlay_up = false;
  bool settings_open = false;
  std::optional<std::string> emit_failure;
  std::optional<std::string> tray_failure;
  std::optional<std::string> title_failure;
};

}  // namespace scorvel::config::test
