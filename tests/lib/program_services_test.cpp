// The real program's wiring: every service the lifecycle and the capture call is plugged in, so
// an unwired hook fails here instead of doing nothing in the program.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/capture_context.h"
#include "lib/program_services.h"
#include "lifecycle_fixture.h"

namespace scorvel::lib {
namespace {

// The names of the members that are empty.
template <typename Record>
std::vector<std::string> unset(const Record& record,
                               std::initializer_list<std::pair<const char*, std::function<bool(const Record&)>>> members) {
  std::vector<std::string> empty;
  for (const auto& [name, is_set] : members)
    if (!is_set(record)) empty.push_back(name);
  return empty;
}

#define SCORVEL_MEMBER(field) \
  { #field, [](const auto& r) { return static_cast<bool>(r.field); } }

TEST(ProgramServices, EveryLifecycleServiceIsSet) {
  // A member added to a record must be added here too.
  static_assert(sizeof(LifecycleServices) == 20 * sizeof(std::function<void()>));

  const LifecycleServices services = program_services();
  EXPECT_EQ(unset<LifecycleServices>(
                services,
                {SCORVEL_MEMBER(make_overlay_tool_window), SCORVEL_MEMBER(fit_overlay_to_cursor_monitor),
                 SCORVEL_MEMBER(answer_overlay_mode_requests), SCORVEL_MEMBER(release_cursor_clip),
                 SCORVEL_MEMBER(toggle_drawing_mode), SCORVEL_MEMBER(on_overlay_focus_lost),
                 SCORVEL_MEMBER(register_global_shortcuts), SCORVEL_MEMBER(unregister_all_shortcuts),
                 SCORVEL_MEMBER(sync_preserved_layer_escape), SCORVEL_MEMBER(request_screenshot),
                 SCORVEL_MEMBER(end_capture), SCORVEL_MEMBER(serve_temp_image),
                 SCORVEL_MEMBER(remove_stale_pin_images), SCORVEL_MEMBER(open_settings_window),
                 SCORVEL_MEMBER(apply_brand_icons), SCORVEL_MEMBER(apply_theme),
                 SCORVEL_MEMBER(brand_icon), SCORVEL_MEMBER(keep_keyboard_in_overlay),
                 SCORVEL_MEMBER(suspend_shortcuts_while_recording)}),
            std::vector<std::string>{});
  // watch_parent is the one optional member: the lifecycle has its own.
}

}  // namespace
}  // namespace scorvel::lib

namespace scorvel::lib::testing {
namespace {

// Ending a capture that began over the settings window gives it back through the capture's hook:
// the program's own wiring shows and focuses it and puts the brand icon on it.
TEST_F(LifecycleTest, TheCaptureGivesTheSettingsWindowBackWithItsBrandIcon) {
  bool wired = false;
  std::optional<platform::fake::FakeHost::Window> settings;
  then = [&](shell::App& running) {
    const auto neighbours = running.state<capture::CaptureContext>().neighbours;
    wired = neighbours != nullptr;
    if (wired && running.create_window({.label = "settings", .visible = false})) {
      neighbours->focus_settings_window(running);
      if (auto* window = fake.host.window_by_label("settings")) settings = *window;
    }
    running.exit(0);
  };
  EXPECT_EQ(run_program(), 0);
  ASSERT_TRUE(wired);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->visible);
  EXPECT_TRUE(settings->focused);
  EXPECT_TRUE(settings->icon.has_value());
}

}  // namespace
}  // namespace scorvel::lib::testing

namespace scorvel::lib::testing {
namespace {

// A service left unregistered stops the start with its name before anything else runs.
TEST_F(LifecycleTest, AStartWithAnUnregisteredServiceFails) {
  const struct {
    void (*unregister)(RunOptions&);
    const char* error;
  } cases[] = {
      {[](RunOptions& o) { o.overlay_neighbours = nullptr; }, "The overlay's neighbours are not registered"},
      {[](RunOptions& o) { o.command_services = nullptr; }, "The commands' services are not registered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    errors.clear();
    RunOptions o = options();
    c.unregister(o);
    EXPECT_EQ(run_program(std::move(o)), kFatalExitCode);
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(calls.empty());
  }
}

}  // namespace
}  // namespace scorvel::lib::testing
