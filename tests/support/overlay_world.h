#pragma once
// The overlay and shortcut modules on a bare shell over the fake platform, wired as the
// application wires them: AppState, the capture state, and neighbours whose Esc pass is the
// shortcuts' own (the capture's and pins' calls are recorded); the toolbar window is the real one. The test thread is the
// UI thread; tasks (the Esc passes) wait in a manual runtime, timers on the fake clock.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/native_language.h"
#include "diagnostics/journal.h"
#include "capture/capture_state.h"
#include "overlay/modes.h"
#include "overlay/modules_above.h"
#include "overlay/overlay_context.h"
#include "overlay/placement.h"
#include "pin/pin_manager.h"
#include "platform/fake/fake_platform.h"
#include "shell/app.h"
#include "support/manual_task_runtime.h"
#include "shortcuts/accelerator.h"
#include "shortcuts/escape.h"
#include "state/app_state.h"
#include "support/fake_app_world.h"
#include "support/fake_modules_above.h"
#include "support/temp_dir.h"
#include "support/toolbar_changes.h"
#include "support/capture_testing.h"
#include "support/process_cells.h"

namespace scorvel::testing {

// One world per test or per table row: build() makes the application.
class OverlayWorld {
 public:
  OverlayWorld() {
    reset_config_cells();
    ::scorvel::testing::reset_journal();
    install_program(fake.system, dir.path());
    fake.system.pid = 4242;
  }
  OverlayWorld(const OverlayWorld&) = delete;
  OverlayWorld& operator=(const OverlayWorld&) = delete;
  ~OverlayWorld() {
    app.reset();
    reset_config_cells();
    ::scorvel::testing::reset_journal();
  }

  // Builds the application with the overlay window (hidden, as the manifest makes it).
  shell::App& build() {
    shell::Builder builder(fake.view());
    builder.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"})
        .task_runtime(runtime ? runtime : std::shared_ptr<shell::TaskRuntime>(tasks));
    builder.manage_new<state::AppState>();
    builder.manage_new<capture::CaptureState>();
    // The shortcuts and the capture call the pins directly, as in the program.
    builder.manage_new<pin::PinManager>();
    auto wired = std::make_shared<FakeModulesAbove>();
    auto& s = wired->calls;
    s.sync_preserved_layer_escape = shortcuts::sync_preserved_layer_escape;
    s.end_capture = [this](shell::App&, std::uint64_t generation, bool finish) {
      neighbours.push_back("end_capture " + std::to_string(generation) + (finish ? " finish" : ""));
    };
    builder.manage(std::shared_ptr<overlay::ModulesAbove>(wired));
    fake_neighbours = wired.get();
    if (before_build) before_build(builder);
    auto built = builder.build();
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
    app = std::move(*built);
    state = &app->state<state::AppState>();
    auto made = app->create_window({.label = "overlay", .transparent = true, .decorations = false,
                                    .always_on_top = true, .skip_taskbar = true, .focus = false, .visible = false});
    EXPECT_TRUE(made.has_value());
    // As the start-up does: placed, click-through, not shown; its page loaded and listening.
    overlay::fit_overlay_to_cursor_monitor(*app);
    if (overlay_page_loaded) page_listens("overlay-mode-changed");
    for (const char* event : {"overlay-mode-changed", "clear-drawing"}) {
      app->listen(event, [this, event](const shell::Json& payload) {
        events.push_back(std::string(event) + " " + payload.dump());
      });
    }
    app->listen("overlay-geometry-changed", [this](const shell::Json&) { ++geometry_events; });
    return *app;
  }

  // The overlay page listens for `event`, as the page's bridge would ask.
  void page_listens(const std::string& event) {
    fake.host.drive_ipc(window("overlay").id, shell::Json{{"id", next_call++},
                                                          {"cmd", "plugin:event|listen"},
                                                          {"args", {{"event", event}, {"target", {{"kind", "Any"}}}}}}
                                                  .dump());
  }
  // The page asks for the mode it may have missed while it loaded.
  void page_asks_for_mode() {
    fake.host.drive_ipc(window("overlay").id, shell::Json{{"id", next_call++},
                                                          {"cmd", "plugin:event|emit"},
                                                          {"args", {{"event", "overlay-mode-request"}}}}
                                                  .dump());
  }

  FakeModulesAbove::Calls& wiring() { return fake_neighbours->calls; }
  overlay::OverlayContext& context() { return app->state<overlay::OverlayContext>(); }
  platform::fake::FakeHost::Window& window(const std::string& label) { return *fake.host.window_by_label(label); }
  platform::NativeWindow native(const std::string& label) {
    return platform::fake::FakeHost::kNativeBase + window(label).id;
  }
  state::OverlayMode mode() { return *lock_or_recover(state->overlay_mode); }
  // The toolbar window's shows and hides so far, in order: "toolbar shown", "toolbar hidden".
  std::vector<std::string> toolbar_changes() const { return ::scorvel::testing::toolbar_changes(fake.calls); }
  void set_preserve(bool on) { lock_or_recover(state->config)->general.preserve_drawings = on; }
  void set_whiteboard(bool on) { *lock_or_recover(state->whiteboard_mode) = on; }
  void set_capture(bool on) {
    auto& capture = app->state<capture::CaptureState>();
    ::scorvel::testing::set_capture(capture, capture.generation(), on);
  }
  bool escape_held() { return fake.hotkeys.is_registered(shortcuts::escape_accelerator()); }

  // Lets virtual time pass: due timers fire, then what they posted runs, then the Esc passes.
  void advance(std::chrono::milliseconds by) {
    fake.clock.advance(by);
    settle();
  }
  void settle() {
    do {
      fake.host.run_pending();
    } while (tasks->run_all() > 0);
  }

  // The journal's events with this message, as {category, detail} pairs.
  std::vector<std::string> journalled(std::string_view message) {
    std::vector<std::string> found;
    auto buffers = lock_or_recover(state->diagnostics);
    for (const auto& event : buffers->general_events)
      if (event.message == message) found.push_back(event.category + " " + (event.detail ? event.detail->dump() : "-"));
    return found;
  }

  // False before build(): the overlay's page is still loading (listens for nothing).
  bool overlay_page_loaded = true;
  // Runs just before the application is built: more state, more window-event handlers.
  std::function<void(shell::Builder&)> before_build;
  TempDir dir{"scorvel-overlay"};
  platform::fake::FakePlatform fake;
  std::shared_ptr<shell::ManualTaskRuntime> tasks = std::make_shared<shell::ManualTaskRuntime>();
  // When set before build(): the application's runtime instead of `tasks`.
  std::shared_ptr<shell::TaskRuntime> runtime;
  std::unique_ptr<shell::App> app;
  state::AppState* state = nullptr;
  FakeModulesAbove* fake_neighbours = nullptr;
  std::vector<std::string> events;
  std::vector<std::string> neighbours;
  int geometry_events = 0;
  int next_call = 1000;
};

}  // namespace scorvel::testing
