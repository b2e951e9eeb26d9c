#include <gmock/gmock.h>

#include "capture/capture.h"
#include "capture/capture_state.h"
#include "lib/events.h"
#include "lifecycle_fixture.h"
#include "state/app_state.h"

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

// What an event left behind, in this order: "capture ended" (it was running before), "overlay
// focused", "brand icon" (on the settings window), "click-through asked" (the journal notes a
// focus loss's request), "click-through" (the overlay let go of the mouse once the focus-loss
// delay passed), then one "sync_preserved_layer_escape" per Esc pass.
struct EventCase {
  std::string label;
  Act act;
  bool capturing;
  std::vector<std::string> effects;
  bool visible_after;  // for windows that stay
  bool exists_after;
};

TEST_F(LifecycleTest, WindowEventsAreRoutedByLabel) {
  const std::vector<EventCase> cases = {
      // The window manager's close leaves drawing as the toggle does (an Esc pass follows every
      // mode change).
      {"overlay", Act::Close, false, {"sync_preserved_layer_escape"}, false, true},
      // The capture's end gives the keyboard back to the drawing overlay.
      {"overlay", Act::Close, true, {"capture ended", "overlay focused"}, true, true},
      {"toolbar", Act::Close, false, {}, false, true},
      {"settings", Act::Close, false, {"overlay focused", "sync_preserved_layer_escape"}, false, false},
      {"pin-12", Act::Close, false, {"overlay focused", "sync_preserved_layer_escape"}, false, false},
      {"Pin-1", Act::Close, false, {}, false, false},
      {"overlayX", Act::Close, false, {}, false, false},
      {"overlay", Act::Gain, false, {}, true, true},
      {"overlay", Act::Lose, false, {"click-through asked", "click-through"}, true, true},
      {"overlay", Act::Lose, true, {}, true, true},
      {"overlayX", Act::Gain, false, {}, true, true},
      {"overlayX", Act::Lose, false, {}, true, true},
      {"settings", Act::Gain, false, {"brand icon", "sync_preserved_layer_escape"}, true, true},
      {"settings", Act::Lose, false, {"sync_preserved_layer_escape"}, true, true},
      {"pin-12", Act::Gain, false, {"sync_preserved_layer_escape"}, true, true},
      {"pin-12", Act::Lose, false, {"sync_preserved_layer_escape"}, true, true},
      {"Pin-1", Act::Gain, false, {}, true, true},
      {"toolbar", Act::Gain, false, {}, true, true},
      {"overlay", Act::Scale, false, {}, true, true},
      {"settings", Act::Scale, false, {}, true, true},
      {"overlay", Act::Move, false, {}, true, true},
  };
  auto click_through_requests = [&] {
    return static_cast<std::size_t>(std::ranges::count_if(
        journal(), [](const nlohmann::json& event) { return event["message"] == "toggle penetration requested"; }));
  };
  then = [&](shell::App& running) {
    auto& capture = running.state<capture::CaptureState>();
    auto& mode = running.state<state::AppState>().overlay_mode;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label + " #" + std::to_string(static_cast<int>(c.act)) + (c.capturing ? " capturing" : ""));
      *lock_or_recover(mode) = state::OverlayMode::Drawing;
      if (!fake.host.window_by_label(c.label)) {
        ASSERT_TRUE(running.create_window({.label = c.label}).has_value());
      }
      auto window = *running.get_window(c.label);
      ASSERT_TRUE(window.show().has_value());
      const auto id = fake.host.window_by_label(c.label)->id;
      if (c.capturing) {
        ASSERT_TRUE(capture::request_screenshot(running, std::chrono::milliseconds(0)).has_value());
        fake.host.run_pending();
      }
      ASSERT_EQ(capture.active(), c.capturing);
      tasks->run_all();
      fake.host.run_pending();
      fake.host.window_by_label(c.label)->icon.reset();
      fake.calls.clear();
      threads.clear();
      const std::size_t requests_before = click_through_requests();
      const std::size_t blocking_before = tasks->blocking_spawned();

      switch (c.act) {
        case Act::Close: fake.host.drive_close_request(id); break;
        case Act::Gain: fake.host.drive_focus(id, true); break;
        case Act::Lose: fake.host.drive_focus(id, false); break;
        case Act::Scale: fake.host.drive_scale(id, 1.5); break;
        case Act::Move: fake.host.drive_move(id, {10, 20}); break;
      }

      // Every Esc synchronisation pass is a task posted to the UI thread: not run in the event's
      // handler, on the pool or on a thread of its own. A running capture has pool work of its own.
      const auto passes =
          static_cast<std::size_t>(std::count(c.effects.begin(), c.effects.end(), "sync_preserved_layer_escape"));
      if (c.capturing) {
        EXPECT_EQ(passes, 0u);
      } else {
        EXPECT_EQ(tasks->pending(), 0u);
        EXPECT_EQ(tasks->blocking_spawned() - blocking_before, 0u);
      }
      EXPECT_THAT(threads, ::testing::IsEmpty());
      tasks->run_all();
      fake.host.run_pending();
      auto* after = fake.host.window_by_label(c.label);
      EXPECT_EQ(after != nullptr, c.exists_after);
      if (after) {
        EXPECT_EQ(after->visible, c.visible_after);
      }

      // The mode goes with the screen: a closed overlay is no longer drawing.
      if (c.label == "overlay" && c.act == Act::Close && !c.capturing) {
        EXPECT_EQ(*lock_or_recover(mode), state::OverlayMode::Hidden);
      }
      std::vector<std::string> effects;
      if (c.capturing && !capture.active()) effects.push_back("capture ended");
      const auto calls = fake.calls.entries();
      if (std::ranges::find(calls, "set_focus overlay") != calls.end()) effects.push_back("overlay focused");
      if (c.label == "settings" && after && after->icon) effects.push_back("brand icon");
      // The focus-loss delay passes without the overlay getting the focus back.
      fake.clock.advance(std::chrono::seconds(2));
      fake.host.run_pending();
      if (click_through_requests() > requests_before) effects.push_back("click-through asked");
      if (*lock_or_recover(mode) == state::OverlayMode::ClickThrough) effects.push_back("click-through");
      for (const auto& call : calls)
        if (call == "service sync_preserved_layer_escape") effects.push_back("sync_preserved_layer_escape");
      EXPECT_EQ(effects, c.effects);

      if (auto running_capture = capture.active_generation()) capture::end_capture(running, *running_capture, true);
      tasks->run_all();
      fake.host.run_pending();
    }
    running.exit(0);
  };

  EXPECT_EQ(run_program(), 0);
}

}  // namespace
}  // namespace scorvel::lib::testing
