#pragma once
// The whole program on the fake platform: run() with the real manifest, configuration, journal
// and log, recording neighbours, and threads and process exit held by the test. The test thread
// is the UI thread; `then` runs on it once the set-up is done.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/data_dirs.h"
#include "config/native_language.h"
#include "diagnostics/journal.h"
#include "lib/run.h"
#include "lib/tray.h"
#include "platform/fake/fake_platform.h"
#include "single_instance/single_instance.h"
#include "support/fake_neighbours.h"
#include "support/manual_task_runtime.h"
#include "util/log.h"
#include "support/process_cells.h"

namespace scorvel::lib::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class LifecycleTest : public ::testing::Test {
 protected:
  LifecycleTest() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("scorvel-lib-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root);
    configure(fake);
    console = std::tmpfile();
    reset_process_state();
  }

  ~LifecycleTest() override {
    reset_process_state();
    if (console) std::fclose(console);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // An installed program whose folders lie under `root`.
  void configure(platform::fake::FakePlatform& p, std::uint32_t pid = 4242) {
    p.system.folders[platform::KnownFolder::RoamingAppData] = root / "roaming";
    p.system.folders[platform::KnownFolder::LocalAppData] = root / "local";
    p.system.folders[platform::KnownFolder::Temp] = root / "temp";
    p.system.environment["NO_COLOR"] = "1";
    p.system.executable = root / "app" / "scorvel";
    p.system.pid = pid;
    p.instance_namespace.processes[pid] = {.image = p.system.executable};
  }

  static void reset_process_state() {
    log::install(nullptr);
    ::scorvel::testing::reset_journal();
    ::scorvel::testing::reset_portable_root();
    ::scorvel::testing::reset_protected_config_files();
  }

  fs::path config_dir() const { return root / "roaming" / "com.vumo.scorvel"; }
  fs::path log_dir() const { return root / "local" / "com.vumo.scorvel" / "logs" / "logs"; }

  // Standard output of the program: every log line that passed the filter, in order.
  std::string console_text() {
    std::fflush(console);
    std::rewind(console);
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, console)) text.append(buffer, n);
    return text;
  }

  std::vector<nlohmann::json> journal() {
    std::vector<nlohmann::json> events;
    std::ifstream in(log_dir() / "diagnostics.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    return events;
  }

  // The neighbours record their calls; watch_parent (the last set-up step) hands the test the
  // application and queues `then` behind the set-up.
  LifecycleServices recording_services() {
    LifecycleServices s;
    auto note = [this](std::string name) { return [this, name](shell::App&) { calls.push_back(name); }; };
    s.make_overlay_tool_window = note("make_overlay_tool_window");
    s.fit_overlay_to_cursor_monitor = note("fit_overlay_to_cursor_monitor");
    s.release_cursor_clip = note("release_cursor_clip");
    s.toggle_drawing_mode = note("toggle_drawing_mode");
    s.on_overlay_focus_lost = note("on_overlay_focus_lost");
    s.register_global_shortcuts = note("register_global_shortcuts");
    s.unregister_all_shortcuts = note("unregister_all_shortcuts");
    s.sync_preserved_layer_escape = note("sync_preserved_layer_escape");
    s.keep_keyboard_in_overlay = note("keep_keyboard_in_overlay");
    s.request_screenshot = [this](shell::App&, std::chrono::milliseconds delay) -> std::expected<void, std::string> {
      calls.push_back("request_screenshot " + std::to_string(delay.count()));
      if (screenshot_failure) return std::unexpected(*screenshot_failure);
      return {};
    };
    s.end_capture = [this](shell::App&, std::uint64_t generation, bool finish) {
      calls.push_back("end_capture " + std::to_string(generation) + (finish ? " finish" : ""));
    };
    s.remove_stale_pin_images = note("remove_stale_pin_images");
    s.open_settings_window = [this](shell::App&, std::optional<std::string> tab) {
      calls.push_back("open_settings_window " + tab.value_or("-"));
    };
    s.apply_brand_icons = note("apply_brand_icons");
    s.apply_theme = [this](shell::App&, config::ThemePreference theme) {
      calls.push_back("apply_theme " + std::string(config::json_text(theme)));
    };
    s.watch_parent = [this](shell::App& running) {
      calls.push_back("watch_parent");
      app = &running;
      running.post_to_ui([this] {
        if (then) then(*this->app);
      });
    };
    return s;
  }

  RunOptions options() {
    RunOptions o;
    o.platform = fake.view();
    o.arguments = {(root / "app" / "scorvel").string()};
    o.services = recording_services();
    auto neighbours = std::make_shared<::scorvel::testing::FakeOverlayNeighbours>();
    neighbours->calls.sync_preserved_layer_escape = [this](shell::App&) { calls.push_back("sync_preserved_layer_escape"); };
    neighbours->calls.end_capture = [this](shell::App&, std::uint64_t generation, bool finish) {
      calls.push_back("end_capture " + std::to_string(generation) + (finish ? " finish" : ""));
    };
    o.overlay_neighbours = neighbours;
    auto commands = std::make_shared<::scorvel::testing::FakeCommandServices>();
    commands->calls.apply_theme = [this](shell::App&, config::ThemePreference theme) {
      calls.push_back("apply_theme " + std::string(config::json_text(theme)));
    };
    commands->calls.build_tray_menu = [](shell::App& running) { return build_tray_menu(running); };
    o.command_services = commands;
    o.process.start_thread = [this](std::string name, std::function<void()> body) {
      threads.push_back(name.empty() ? "(unnamed)" : name);
      // The watchdogs wait for the test.
      if (!thread_failure) held_threads.push_back(std::move(body));
      return !thread_failure;
    };
    o.process.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d.count()); };
    o.process.exit_process = [this](int code) { forced_exits.push_back(code); };
    o.log_console = console;
    o.error_output = [this](std::string_view text) { errors.emplace_back(text); };
    o.trace = [this](std::string_view step) { trace.emplace_back(step); };
    o.task_runtime = tasks;
    o.guard_log = &guard_log;
    return o;
  }

  // Runs the program; `then` (when set) runs once the set-up is done and must end the loop.
  int run_program() { return run(options()); }
  int run_program(RunOptions o) { return run(std::move(o)); }

  fs::path root;
  platform::fake::FakePlatform fake;
  std::FILE* console = nullptr;
  std::shared_ptr<shell::ManualTaskRuntime> tasks = std::make_shared<shell::ManualTaskRuntime>();
  single_instance::EarlyLog guard_log;

  std::function<void(shell::App&)> then;
  shell::App* app = nullptr;
  std::vector<std::string> calls;
  std::vector<std::string> trace;
  std::vector<std::string> threads;
  std::vector<std::function<void()>> held_threads;
  bool thread_failure = false;
  std::vector<long> sleeps;
  std::vector<int> forced_exits;
  std::vector<std::string> errors;
  std::optional<std::string> screenshot_failure;
};

}  // namespace scorvel::lib::testing
