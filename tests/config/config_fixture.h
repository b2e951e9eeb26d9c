#pragma once
// Shared pieces of the configuration tests: a temporary folder, a fake platform set up as an
// installed program whose roaming folder lies in it, and a recording command host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/config_commands.h"
#include "config/config_store.h"
#include "config/data_dirs.h"
#include "config/native_language.h"
#include "platform/fake/autostart.h"
#include "platform/fake/clock.h"
#include "platform/fake/system.h"

namespace scorvel::config::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("scorvel-config-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fake facilities the configuration uses.
struct ConfigFakes {
  platform::fake::FakeClock clock;
  platform::fake::FakeSystem system;
  platform::fake::FakeAutostart autostart;
};

// Installed mode: the executable in <tmp>/app, roaming in <tmp>/roaming.
class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    reset_portable_root_for_tests();
    reset_protected_config_files_for_tests();
    reset_native_language_for_tests();
    platform.system.executable = dir.path() / "app" / "scorvel";
    platform.system.folders[platform::KnownFolder::RoamingAppData] = dir.path() / "roaming";
    platform.system.folders[platform::KnownFolder::LocalAppData] = dir.path() / "local";
  }
  ~ConfigTest() override {
    reset_portable_root_for_tests();
    reset_protected_config_files_for_tests();
    reset_native_language_for_tests();
  }

  fs::path config_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json"; }
  fs::path backup_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json.bak"; }

  TempDir dir;
  ConfigFakes platform;
};

struct FakeConfigHost final : ConfigCommandHost {
  std::expected<void, std::string> emit_to_all(std::string_view event, const std::string& payload) override {
    calls.push_back("emit " + std::string(event));
    payloads.push_back(payload);
    if (emit_failure) return std::unexpected(*emit_failure);
    return {};
  }
  void apply_toolbar_visibility(bool visible) override {
    calls.push_back(visible ? "toolbar show" : "toolbar hide");
  }
  void apply_theme(ThemePreference theme) override { calls.push_back("theme " + std::string(json_text(theme))); }
  std::expected<void, std::string> build_tray_menu() override {
    calls.push_back(std::string("tray ") + (use_chinese_ui() ? "zh" : "en"));
    if (tray_failure) return std::unexpected(*tray_failure);
    return {};
  }
  std::optional<std::expected<void, std::string>> set_settings_window_title(const std::string& title) override {
    if (!settings_open) return std::nullopt;
    calls.push_back("title " + title);
    if (title_failure) return std::expected<void, std::string>(std::unexpected(*title_failure));
    return std::expected<void, std::string>{};
  }

  std::vector<std::string> calls;
  std::vector<std::string> payloads;
  bool settings_open = false;
  std::optional<std::string> emit_failure;
  std::optional<std::string> tray_failure;
  std::optional<std::string> title_failure;
};

}  // namespace scorvel::config::test
