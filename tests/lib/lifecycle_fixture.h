#pragma once
// The whole program on the fake platform: run() with the real manifest, configuration, journal
// and log, the real modules below the lifecycle, recording services above them, and threads and
// process exit held by the test. The test thread is the UI thread; `then` runs on it once the
// set-up is done. What the program asks of the desktop, hotkeys and windows is in `fake.calls`,
// in order, with "watch_parent" where the set-up ends.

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
#include "capture/capture.h"
#include "capture/capture_state.h"
#include "lib/program_services.h"
#include "platform/file.h"
#include "lib/run.h"
#include "lib/tray.h"
#include "platform/fake/fake_platform.h"
#include "single_instance/single_instance.h"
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

// What the modules below ask of the modules above them: each call is noted in the fake call log
// as "service <name>"; the capture's state answers for the running capture and the tray menu is
// the real one.
class RecordingServices final : public overlay::ModulesAbove, public commands::SettingsAndTray {
 public:
  explicit RecordingServices(platform::fake::FakeCallLog& calls) : calls_(calls) {}

  void end_follow(shell::App&) override {}
  void sync_preserved_layer_escape(shell::App&) override { note("sync_preserved_layer_escape"); }
  std::optional<std::uint64_t> active_capture(shell::App& app) override {
    auto* capture = app.try_state<capture::CaptureState>();
    return capture ? capture->active_generation() : std::nullopt;
  }
  void end_capture(shell::App&, std::uint64_t generation, bool finish) override {
    note("end_capture " + std::to_string(generation) + (finish ? " finish" : ""));
  }
  void leave_capture_standby(shell::App& app) override { capture::leave_standby(app); }
  void focus_settings_window(shell::App&, std::optional<std::string>) override {}
  void apply_theme(shell::App&, config::ThemePreference theme) override {
    note("apply_theme " + std::string(config::json_text(theme)));
  }
  std::expected<void, std::string> build_tray_menu(shell::App& app) override { return lib::build_tray_menu(app); }

 private:
  void note(const std::string& name) { calls_.add("service " + name); }
  platform::fake::FakeCallLog& calls_;
};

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
    EXPECT_TRUE(diagnostics::flush_diagnostic_journal());
    std::vector<nlohmann::json> events;
    std::ifstream in(log_dir() / "diagnostics.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    return events;
  }

  RunOptions options() {
    RunOptions o;
    o.platform = fake.view();
    o.arguments = {(root / "app" / "scorvel").string()};
    recording = std::make_shared<RecordingServices>(fake.calls);
    o.services = {.modules_above = recording,
                  .settings_and_tray = recording,
                  .capture_settings_window = program_services().capture_settings_window};
    // The last set-up step hands the test the application and queues `then` behind the set-up.
    o.watch_parent = [this](shell::App& running) {
      fake.calls.add("watch_parent");
      app = &running;
      // The overlay's page has loaded and listens for the mode, as it does well after the start.
      if (auto* overlay = fake.host.window_by_label("overlay"))
        fake.host.drive_ipc(overlay->id, nlohmann::json{{"id", 900},
                                                        {"cmd", "plugin:event|listen"},
                                                        {"args", {{"event", "overlay-mode-changed"},
                                                                  {"target", {{"kind", "Any"}}}}}}
                                             .dump());
      running.post_to_ui([this] {
        if (then) then(*this->app);
      });
    };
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

  // What the lifecycle did through the modules below it, in order, read from the fake call log:
  // "overlay created", "overlay tool window", "overlay fitted", "overlay shown", "shortcuts registered" (once for a run of them),
  // "shortcuts unregistered", "cursor released", "watch_parent" and the services' names.
  std::vector<std::string> lifecycle_steps() const {
    std::vector<std::string> steps;
    std::string previous;
    for (const std::string& entry : fake.calls.entries()) {
      std::string step;
      if (entry.starts_with("create overlay")) step = "overlay created";
      else if (entry.starts_with("show overlay")) step = "overlay shown";
      else if (entry == "make_tool_window overlay") step = "overlay tool window";
      else if (entry.starts_with("set_outer_position overlay ")) step = "overlay fitted";
      else if (entry.starts_with("register ")) step = "shortcuts registered";
      else if (entry == "unregister_all") step = "shortcuts unregistered";
      else if (entry == "release_cursor") step = "cursor released";
      else if (entry == "watch_parent") step = entry;
      // The Esc passes the steps post are followed by the window-event table, not here.
      else if (entry == "service sync_preserved_layer_escape") continue;
      else if (entry.starts_with("service ")) step = entry.substr(8);
      // A registration starts by clearing what was registered.
      const bool clears_first = step == "shortcuts registered" && previous == "unregister_all";
      previous = entry;
      if (clears_first && !steps.empty()) steps.pop_back();
      if (step.empty() || (step == "shortcuts registered" && !steps.empty() && steps.back() == step)) continue;
      steps.push_back(std::move(step));
    }
    return steps;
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
  std::vector<std::string> trace;
  std::vector<std::string> threads;
  std::vector<std::function<void()>> held_threads;
  bool thread_failure = false;
  std::vector<long> sleeps;
  std::vector<int> forced_exits;
  std::vector<std::string> errors;
  // The services of the last options().
  std::shared_ptr<RecordingServices> recording;
};

}  // namespace scorvel::lib::testing
