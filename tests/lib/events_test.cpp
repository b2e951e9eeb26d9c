#include <gmock/gmock.h>

#include "capture/capture_state.h"
#include "lib/events.h"
#include "lifecycle_fixture.h"
#include "state/app_state.h"
#include "support/capture_testing.h"

namespace scorvel::lib::testing {
namespace {


TEST(WindowRoleTest, LabelsAreComparedByExactBytes) {
  struct Case {
    std::string_view label;
    WindowRole role;
  };
  for (const auto& c : std::vector<Case>{{"overlay", WindowRole::Overlay},
                                         {"toolbar", WindowRole::Toolbar},
                                         {"settings", WindowRole::Settings},
                                         {"pin-12", WindowRole::Pin},
                                         {"pin-", WindowRole::Pin},
                                         {"pin-abcd", WindowRole::Pin},  // eight bytes, not "settings"
                                         {"Pin-1", WindowRole::Other},
                                         {"overlayX", WindowRole::Other},
                                         {"Overlay", WindowRole::Other},
                                         {"pin", WindowRole::Other},
                                         {"", WindowRole::Other}}) {
    EXPECT_EQ(window_role(c.label), c.role) << c.label;
  }
}

enum class Act { Close, Gain, Lose, Scale, Move };

struct EventCase {
  std::string label;
  Act act;
  bool capturing;
  std::vector<std::string> calls;
  bool visible_after;  // for windows that stay
  bool exists_after;
};

TEST_F(LifecycleTest, WindowEventsAreRoutedByLabel) {
  const std::vector<EventCase> cases = {
      {"overlay", Act::Close, false, {}, false, true},
      {"overlay", Act::Close, true, {"end_capture 5 finish"}, true, true},
      {"toolbar", Act::Close, false, {}, false, true},
      {"settings", Act::Close, false, {"keep_keyboard_in_overlay", "sync_preserved_layer_escape"}, false, false},
      {"pin-12", Act::Close, false, {"keep_keyboard_in_overlay", "sync_preserved_layer_escape"}, false, false},
      {"Pin-1", Act::Close, false, {}, false, false},
      {"overlayX", Act::Close, false, {}, false, false},
      {"overlay", Act::Gain, false, {}, true, true},
      {"overlay", Act::Lose, false, {"on_overlay_focus_lost"}, true, true},
      {"overlay", Act::Lose, true, {}, true, true},
      {"overlayX", Act::Gain, false, {}, true, true},
      {"overlayX", Act::Lose, false, {}, true, true},
      {"settings", Act::Gain, false, {"apply_brand_icons", "sync_preserved_layer_escape"}, true, true},
      {"settings", Act::Lose, false, {"sync_preserved_layer_escape"}, true, true},
      {"pin-12", Act::Gain, false, {"sync_preserved_layer_escape"}, true, true},
      {"pin-12", Act::Lose, false, {"sync_preserved_layer_escape"}, true, true},
      {"Pin-1", Act::Gain, false, {}, true, true},
      {"toolbar", Act::Gain, false, {}, true, true},
      {"overlay", Act::Scale, false, {}, true, true},
      {"settings", Act::Scale, false, {}, true, true},
      {"overlay", Act::Move, false, {}, true, true},
  };
  then = [&](shell::App& running) {
    auto& capture = running.state<capture::CaptureState>();
    auto& mode = running.state<state::AppState>().overlay_mode;
    *lock_or_recover(mode) = state::OverlayMode::Drawing;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label + " #" + std::to_string(static_cast<int>(c.act)) + (c.capturing ? " capturing" : ""));
      if (!fake.host.window_by_label(c.label)) {
        ASSERT_TRUE(running.create_window({.label = c.label}).has_value());
      }
      auto window = *running.get_window(c.label);
      ASSERT_TRUE(window.show().has_value());
      const auto id = fake.host.window_by_label(c.label)->id;
      ::scorvel::testing::set_capture(capture, 5, c.capturing);
      tasks->run_all();
      calls.clear();
      threads.clear();
      const std::size_t blocking_before = tasks->blocking_spawned();

      switch (c.act) {
        case Act::Close: fake.host.drive_close_request(id); break;
        case Act::Gain: fake.host.drive_focus(id, true); break;
        case Act::Lose: fake.host.drive_focus(id, false); break;
        case Act::Scale: fake.host.drive_scale(id, 1.5); break;
        case Act::Move: fake.host.drive_move(id, {10, 20}); break;
      }

      // Every Esc synchronisation pass is a task of the application's blocking pool (it waits for
      // the loop), not run in the event's handler nor on a thread of its own.
      const auto passes =
          static_cast<std::size_t>(std::count(c.calls.begin(), c.calls.end(), "sync_preserved_layer_escape"));
      EXPECT_EQ(tasks->pending(), passes);
      EXPECT_EQ(tasks->blocking_spawned() - blocking_before, passes);
      EXPECT_THAT(threads, ::testing::IsEmpty());
      tasks->run_all();
      EXPECT_EQ(calls, c.calls);
      auto* after = fake.host.window_by_label(c.label);
      EXPECT_EQ(after != nullptr, c.exists_after);
      if (after) {
        EXPECT_EQ(after->visible, c.visible_after);
      }
    }
    ::scorvel::testing::set_capture(capture, capture.generation(), false);
    // Hiding the overlay on a refused close leaves its mode alone.
    EXPECT_EQ(*lock_or_recover(mode), state::OverlayMode::Drawing);
    running.exit(0);
  };

  EXPECT_EQ(run_program(), 0);
}

}  // namespace
}  // namespace scorvel::lib::testing
