#pragma once
// The pins on a bare shell over the fake platform, wired as the application wires them: the
// state records, the pin windows' event handler, and neighbours whose capture end is recorded.
// The test thread is the UI thread; images go to a private folder under a fresh temporary one.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_modules_above.h"
#include "pin/pin_manager.h"
#include "pin/pin_windows.h"
#include "platform/fake/fake_platform.h"
#include "shell/app.h"
#include "support/manual_task_runtime.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

namespace scorvel::testing {

class PinWorld {
 public:
  PinWorld() { fake.system.environment["XDG_RUNTIME_DIR"] = dir.path().string(); }
  ~PinWorld() { app.reset(); }

  shell::App& build() {
    shell::Builder builder(fake.view());
    builder.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"}).task_runtime(tasks);
    builder.manage_new<state::AppState>();
    builder.manage_new<pin::PinManager>();
    auto wired = std::make_shared<FakeModulesAbove>();
    wired->calls.active_capture = [this](shell::App&) { return running_capture; };
    wired->calls.end_capture = [this](shell::App&, std::uint64_t generation, bool finish) {
      ended.push_back(std::to_string(generation) + (finish ? " finish" : ""));
    };
    builder.manage(std::shared_ptr<overlay::ModulesAbove>(wired));
    builder.on_window_event(pin::on_pin_window_event);
    auto built = builder.build();
    EXPECT_TRUE(built.has_value());
    app = std::move(*built);
    return *app;
  }

  pin::PinManager& pins() { return app->state<pin::PinManager>(); }
  void set_capture(bool active, std::uint64_t generation = 1) {
    running_capture = active ? std::optional<std::uint64_t>(generation) : std::nullopt;
  }
  platform::fake::FakeHost::Window* window(const std::string& label) { return fake.host.window_by_label(label); }
  std::filesystem::path images() { return dir.path() / "Tindrelo"; }

  // The page of `label` subscribes to `event`, as the pin page does.
  void page_listens(const std::string& label, const std::string& event) {
    fake.host.drive_ipc(window(label)->id, shell::Json{{"id", 1}, {"cmd", "plugin:event|listen"},
                                                       {"args", {{"event", event}, {"target", {{"kind", "Any"}}}}}}
                                               .dump());
  }
  // The DOM events dispatched on the window's page, as "name detail".
  std::vector<std::string> dom_events(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& event : window(label)->dom_events) out.push_back(event.name + " " + event.detail);
    return out;
  }
  // Delivered scripts of the window that mention `text`.
  int scripts_with(const std::string& label, const std::string& text) {
    int n = 0;
    for (const auto& script : window(label)->scripts) n += script.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  void settle() {
    do {
      fake.host.run_pending();
    } while (tasks->run_all() > 0);
  }
  void advance(std::chrono::milliseconds by) {
    fake.clock.advance(by);
    settle();
  }

  TempDir dir{"scorvel-pin"};
  platform::fake::FakePlatform fake;
  std::shared_ptr<shell::ManualTaskRuntime> tasks = std::make_shared<shell::ManualTaskRuntime>();
  std::unique_ptr<shell::App> app;
  std::vector<std::string> ended;
  // The capture the pins see running; none between captures.
  std::optional<std::uint64_t> running_capture;
};

// A solid image of `width` × `height` RGBA pixels.
inline std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint8_t r = 30,
                                       std::uint8_t g = 42, std::uint8_t b = 59) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return rgba;
}

}  // namespace scorvel::testing
