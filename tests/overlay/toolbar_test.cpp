// The toolbar window: made hidden at the top right of the pointer's monitor, opened as a pop-up
// held inside the overlay's monitor, kept there when pinned, and its positions stored without
// telling the pages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/config_store.h"
#include "overlay/toolbar.h"
#include "support/log_capture.h"
#include "support/overlay_world.h"

namespace scorvel::overlay {
namespace {

using namespace std::chrono_literals;
using platform::Monitor;
using platform::PhysicalPoint;
using platform::PhysicalSize;
using World = testing::OverlayWorld;

// A world whose pointer (and so the overlay) is on `monitor`, at the monitor's scale.
void build_on(World& w, Monitor monitor) {
  // The monitor, pointer and scale are in place before build(), so the application starts with
  // them. Ten pixels in from the corner keeps the pointer on the monitor even when its origin is
  // negative.
  w.fake.desktop.monitor_list = {monitor};
  w.fake.desktop.cursor = PhysicalPoint{monitor.bounds.x + 10, monitor.bounds.y + 10};
  w.fake.host.default_scale = monitor.scale_factor;
  w.build();
  // Needs the application, so it follows build(). The listener holds a reference to the World,
  // which therefore has to outlive it; tests count the "positioned" entries to tell a move from a
  // plain show.
  w.app->listen(std::string(kToolbarPositionedEvent), [&w](const shell::Json&) { w.events.push_back("positioned"); });
}

// The second rectangle is 40 pixels shorter than the first. Pop-ups are held to the first: a 240
// high panel may go down to y = 1080 - 240 - 8 = 832, which a limit of 1040 would not allow.
const Monitor kPlain{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true};
const Monitor kScaledLeft{"B", {-2880, -200, 2880, 1620}, {-2880, -200, 2880, 1580}, 1.5, false};

TEST(ToolbarWindow, IsMadeHiddenAtTheTopRightOfThePointersMonitorAtEveryScale) {
  struct Case {
    Monitor monitor;
    PhysicalPoint expected;
  };
  // The offset is taken from the monitor's right and top edges after scaling. For B the right edge
  // is 0, so x = 0 - 356 * 1.5 = -534 and y = -200 + 40 * 1.5 = -140. The panel is 320 logical
  // pixels wide, which leaves 36 between it and the edge.
  const Case cases[] = {
      {kPlain, {1920 - 356, 40}},
      {kScaledLeft, {-534, -140}},  // 356 and 40 logical pixels at 1.5
      {{"C", {0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 2.0, true}, {3840 - 712, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor.name);
    World w;
    build_on(w, c.monitor);
    ensure_toolbar_window(*w.app);
    // Calling it again has to be harmless: the position, visibility and options below are read
    // after both calls.
    ensure_toolbar_window(*w.app);
    auto& toolbar = w.window("toolbar");
    EXPECT_EQ(toolbar.position, c.expected);
    EXPECT_FALSE(toolbar.visible);
    EXPECT_TRUE(toolbar.always_on_top);
    EXPECT_FALSE(toolbar.ignore_cursor_events);
    const auto& o = toolbar.options;
    EXPECT_EQ(o.url.ends_with("index.html#toolbar"), true) << o.url;
    EXPECT_EQ(o.title, "Pemberlo Scorvel");
    EXPECT_TRUE(o.transparent && o.skip_taskbar && !o.decorations && !o.focus && !o.resizable && !o.shadow);
    // The whole panel is on the monitor.
    EXPECT_LE(toolbar.position.x + 320 * c.monitor.scale_factor, c.monitor.bounds.x + c.monitor.bounds.width);
  }
}

TEST(ToolbarWindow, AFailedBuildIsLoggedAndTriedAgainNextTime) {
  World w;
  build_on(w, kPlain);
  testing::LogCapture logs;
  // Set after the World is built, since the toolbar is made on demand by apply_toolbar_visibility
  // and not during build().
  w.fake.host.create_failure = "no web process";
  apply_toolbar_visibility(*w.app, true);
  EXPECT_FALSE(w.app->get_window("toolbar"));
  EXPECT_EQ(logs.count("Failed to create toolbar window: no web process"), 1);
  w.fake.host.create_failure.reset();
  // The failure is not remembered, so the same call now makes the window and shows it.
  apply_toolbar_visibility(*w.app, true);
  EXPECT_TRUE(w.window("toolbar").visible);
}

TEST(ToolbarPopup, IsHeldInsideTheOverlaysMonitorAndSizedInPhysicalPixels) {
  struct Case {
    const char* what;
    Monitor monitor;
    PopupRequest request;
    PhysicalPoint position;
    PhysicalSize size;
  };
  // Size is scaled, then loses one physical pixel of height: 320 x 240 at 1.5 gives 480 x 359. The
  // margin scales too, 8 * 1.5 = 12, and is applied with the full height, hence 1080 - 240 - 8.
  // Height 70 is accepted but gives 69, so it is raised to 95. For 1e12 the panel is cut to the
  // monitor, which leaves no room for both margins, and the left and top ones win.
  const Case cases[] = {
      {"inside", kPlain, {true, 500, 300, 320, 240}, {500, 300}, {320, 239}},
      {"at the bottom-right corner", kPlain, {true, 1919, 1079, 320, 240}, {1920 - 320 - 8, 1080 - 240 - 8}, {320, 239}},
      {"left of a scaled monitor", kScaledLeft, {true, -5000, 0, 320, 240}, {-2880 + 12, 0}, {480, 359}},
      {"a short panel: never below 95 physical pixels", kPlain, {true, 10, 10, 320, 70}, {10, 10}, {320, 95}},
      // The toolbar's own height (234 at start) stands in for a height below 64.
      {"height 40", kPlain, {true, 10, 10, 320, 40}, {10, 10}, {320, 233}},
      {"no size: the panel's", kPlain, {true, 10, 10, std::nullopt, std::nullopt}, {10, 10}, {320, 233}},
      {"a width the page made up is held to the monitor", kPlain, {true, 0, 0, 1e12, 1e12}, {8, 8}, {1920, 1079}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    // A fresh World for each case, so no size or position carries over from the one before.
    build_on(w, c.monitor);
    position_toolbar_popup(*w.app, c.request);
    const auto& toolbar = w.window("toolbar");
    EXPECT_EQ(toolbar.position, c.position);
    EXPECT_EQ(toolbar.size, c.size);
    EXPECT_TRUE(toolbar.visible);
    EXPECT_EQ(toolbar.activations, 0) << "a pop-up never takes the focus";
    EXPECT_EQ(w.events.back(), "positioned");
  }
}

TEST(ToolbarPopup, JournalsTheRequestedAndTheClampedPoint) {
  World w;
  build_on(w, kPlain);
  position_toolbar_popup(*w.app, {true, 1919, 1079, 320, 240});
  EXPECT_EQ(w.journalled("toolbar popup positioned"),
            std::vector<std::string>{
                R"(ui {"clamped":{"x":1592.0,"y":832.0},"monitorBounds":{"height":1080.0,"left":0.0,"top":0.0,"width":1920.0},)"
                R"("overlayScale":1.0,"panelHeight":240.0,"panelWidth":320.0,"requested":{"x":1919.0,"y":1079.0}})"});
  // JSON has no infinity, so the x is journalled as null and the entry is still written. Just the
  // requested point is compared here, not where the panel ended up.
  position_toolbar_popup(*w.app, {true, std::numeric_limits<double>::infinity(), 5, 320, 240});
  EXPECT_NE(w.journalled("toolbar popup positioned").back().find(R"("requested":{"x":null,"y":5.0})"), std::string::npos);
}

TEST(ToolbarPopup, ShowingStartsTheFocusRuleWindowAndHidingDoesNot) {
  World w;
  build_on(w, kPlain);
  // Without an x there is no complete point to move to, so the toolbar is shown in place and no
  // "positioned" event is sent.
  position_toolbar_popup(*w.app, {true, std::nullopt, 100, std::nullopt, std::nullopt});
  EXPECT_TRUE(w.window("toolbar").visible);
  // The first star goes through the lock guard, the second through the optional. The fake clock
  // has not moved since the call, so the difference is exactly 800 ms.
  EXPECT_EQ(**lock_or_recover(w.state->penetration_suppressed_until) - w.fake.clock.now(), 800ms);
  EXPECT_TRUE(w.events.empty() || w.events.back() != "positioned") << "shown where it was";

  *lock_or_recover(w.state->penetration_suppressed_until) = std::nullopt;
  // The deadline was emptied just before, so a value found afterwards could come only from this
  // hide. The request carries a full position and size, yet hiding wins.
  position_toolbar_popup(*w.app, {false, 5, 5, 320, 240});
  EXPECT_FALSE(w.window("toolbar").visible);
  EXPECT_FALSE(lock_or_recover(w.state->penetration_suppressed_until)->has_value());
}

TEST(ToolbarPinned, IsMovedIntoTheOverlaysMonitorOnlyWhenOutside) {
  World w;
  build_on(w, kPlain);
  // Added after the build, so the overlay stays with the first monitor and this one is merely
  // somewhere for the toolbar to stray to.
  w.fake.desktop.monitor_list.push_back({"R", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 1.0, false});
  lock_or_recover(w.state->config)->general.toolbar_visibility = config::ToolbarVisibility::Always;
  ensure_toolbar_window(*w.app);
  auto& toolbar = w.window("toolbar");

  // The overlay's monitor ends at x = 1920, so 2500 is pulled back to 1920 - 320 - 8 = 1592, while
  // y = 500 already fits and is kept.
  toolbar.position = {2500, 500};  // left on the other monitor
  apply_toolbar_visibility(*w.app, true);
  EXPECT_EQ(toolbar.position, (PhysicalPoint{1920 - 320 - 8, 500}));
  EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "positioned"), 1);

  toolbar.position = {1000, 500};  // inside: left alone, nothing sent
  apply_toolbar_visibility(*w.app, true);
  EXPECT_EQ(toolbar.position, (PhysicalPoint{1000, 500}));
  EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "positioned"), 1);

  // Not pinned: shown wherever it is.
  lock_or_recover(w.state->config)->general.toolbar_visibility = config::ToolbarVisibility::Space;
  toolbar.position = {2500, 500};
  apply_toolbar_visibility(*w.app, true);
  EXPECT_EQ(toolbar.position, (PhysicalPoint{2500, 500}));
}

TEST(ToolbarWindow, ShownAboveTheOverlayEveryTime) {
  World w;
  build_on(w, kPlain);
  w.fake.calls.clear();
  apply_toolbar_visibility(*w.app, true);
  const auto raises = w.fake.calls.matching({"raise"});
  // Stops the test before the size() - 2 index below can wrap around on a shorter list.
  ASSERT_GE(raises.size(), 2u);
  // The last two entries are compared, as the order matters there: raising the overlay after the
  // toolbar would cover it. Earlier raises are allowed.
  EXPECT_EQ(raises[raises.size() - 2], "raise overlay");
  EXPECT_EQ(raises.back(), "raise toolbar");
}

TEST(SaveToolbarPosition, StoresASanitisedPositionWithoutTellingThePages) {
  World w;
  build_on(w, kPlain);
  int config_changed = 0;
  w.app->listen("config-changed", [&](const shell::Json&) { ++config_changed; });
  const auto config_file = w.dir.path() / "roaming" / "com.vumo.scorvel" / "config.json";
  struct Case {
    const char* what;
    std::optional<config::ToolbarPositionConfig> position;
    bool standalone;
    std::optional<config::ToolbarPositionConfig> window, panel;
  };
  const double nan = std::nan("");
  // The cases share one World and run in order, so window and panel describe the state built up so
  // far. The standalone flag picks the window position when true and the panel position when
  // false, and the other must keep its earlier value: the second case leaves (10.5, -20) in place.
  // One coordinate that is not finite discards the pair, so y = 3 is lost as well.
  const Case cases[] = {
      {"window position", config::ToolbarPositionConfig{10.5, -20, "logical"}, true,
       config::ToolbarPositionConfig{10.5, -20, "logical"}, std::nullopt},
      {"not finite: (0, 0) without a space", config::ToolbarPositionConfig{nan, 3, "logical"}, false,
       config::ToolbarPositionConfig{10.5, -20, "logical"}, config::ToolbarPositionConfig{0, 0, std::nullopt}},
      {"an unknown space is dropped", config::ToolbarPositionConfig{1, 2, "css"}, true,
       config::ToolbarPositionConfig{1, 2, std::nullopt}, config::ToolbarPositionConfig{0, 0, std::nullopt}},
      {"none clears", std::nullopt, false, config::ToolbarPositionConfig{1, 2, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    save_toolbar_position(*w.app, c.position, c.standalone);
    w.settle();  // the file is written on a worker
    // Copies the settings and lets go of the lock at the end of the statement, so it is not held
    // while the file is read below.
    const auto ui = lock_or_recover(w.state->config)->ui;
    EXPECT_EQ(ui.toolbar_window_position, c.window);
    EXPECT_EQ(ui.toolbar_position, c.panel);
    auto stored = config::load_config_file(config_file);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->ui, ui);
  }
  // One more round, so that an event still on its way would be counted before the check.
  w.settle();
  EXPECT_EQ(config_changed, 0);
}

// The end of a drag of the grip is where the toolbar's place is written, at once: a place the page
// writes later can be overtaken by a quit. A toolbar let go partly off the monitor comes back in.
TEST(ToolbarDrag, ItsEndWritesThePlaceInsideTheMonitorAndRaisesTheToolbar) {
  struct Case {
    const char* what;
    PhysicalPoint let_go, kept;
    double logical_x, logical_y;
  };
  // The far limits are 1920 - 320 - 8 = 1592 and 1080 - 234 - 8 = 838, with 234 being the
  // toolbar's own height. At scale 1.0 the stored logical numbers equal the physical ones.
  const Case cases[] = {
      {"inside", {1164, 340}, {1164, 340}, 1164, 340},
      {"partly off the right edge", {1800, 500}, {1920 - 320 - 8, 500}, 1920 - 320 - 8, 500},
      {"partly below the bottom", {300, 1000}, {300, 1080 - 234 - 8}, 300, 1080 - 234 - 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    // The handler is registered on the builder, so it has to be hooked in before build_on() builds
    // the application.
    w.before_build = [](shell::Builder& builder) { builder.on_window_event(on_toolbar_window_event); };
    build_on(w, kPlain);
    lock_or_recover(w.state->config)->general.toolbar_visibility = config::ToolbarVisibility::Always;
    apply_toolbar_visibility(*w.app, true);
    auto& toolbar = w.window("toolbar");
    // Drops the raises made by showing the toolbar, so the one found below belongs to the end of
    // the drag.
    w.fake.calls.clear();
    w.fake.host.drive_drag_end(toolbar.id, c.let_go);
    EXPECT_EQ(toolbar.position, c.kept);
    const config::ToolbarPositionConfig expected{c.logical_x, c.logical_y, "logical"};
    // Checked before settle(): the settings in memory are already updated when the drag's end has
    // been handled, and just the file comes later.
    EXPECT_EQ(lock_or_recover(w.state->config)->ui.toolbar_window_position, expected);
    w.settle();  // the file is written on a worker
    auto stored = config::load_config_file(w.dir.path() / "roaming" / "com.vumo.scorvel" / "config.json");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->ui.toolbar_window_position, expected);
    const auto raises = w.fake.calls.matching({"raise"});
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // raised.
    ASSERT_FALSE(raises.empty());
    EXPECT_EQ(raises.back(), "raise toolbar");
  }
  // Another window's drag leaves the toolbar's place alone.
  World w;
  w.before_build = [](shell::Builder& builder) { builder.on_window_event(on_toolbar_window_event); };
  build_on(w, kPlain);
  apply_toolbar_visibility(*w.app, true);
  // The handler is registered for the application and not for one window, so it has to tell by
  // itself whose drag ended. No position was stored in this World before, so a wrong write would
  // show as a value.
  w.fake.host.drive_drag_end(w.window("overlay").id, {5, 5});
  EXPECT_FALSE(lock_or_recover(w.state->config)->ui.toolbar_window_position.has_value());
}

}  // namespace
}  // namespace scorvel::overlay
