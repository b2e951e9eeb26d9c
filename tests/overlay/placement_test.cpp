// The overlay on the desktop: which program in front counts as fullscreen, the overlay's height
// over it, the re-apply schedule, the pointer's confinement and position on scaled monitors, and
// the foreground hand-back.

#include <gtest/gtest.h>

#include "overlay/placement.h"
#include "support/log_capture.h"
#include "support/overlay_world.h"

namespace scorvel::overlay {
namespace {

using namespace std::chrono_literals;
using platform::PhysicalRect;
using platform::WindowInfo;
using World = testing::OverlayWorld;

// Runs the overlay's placement code against a fake desktop and a fake clock, and compares window
// geometry, focus calls and log lines with expected values. Tests that need a running application
// build a World and step time by hand, so delays are checked to the millisecond. The fake desktop
// is input and output at once: a test writes the foreground window, cursor and monitors into it,
// and reads the pointer's clip and the tool windows back. kGame is the handle borderless() gives
// another program's window, and it shows up as 0x5000 in recorded focus calls.
constexpr platform::NativeWindow kGame = 0x5000;
const PhysicalRect kMonitor{0, 0, 1920, 1080};

// Starts from a window that counts as fullscreen when it covers the monitor, so a case can spoil
// one property at a time. Pid 777 differs from the 4242 passed as this program's own, and the
// frame keeps its default, which passes as having no title bar.
WindowInfo borderless(PhysicalRect rect) {
  WindowInfo info;
  info.handle = kGame;
  info.pid = 777;
  info.rect = rect;
  info.visible = true;
  return info;
}

TEST(Fullscreen, WhichWindowInFrontCoversTheMonitor) {
  struct Case {
    const char* what;
    std::function<void(WindowInfo&)> change;
    bool fullscreen;
  };
  // Covering means containing the monitor, not matching it: {-10, -10, 1940, 1100} reaches from
  // -10 to 1930 and from -10 to 1090, past 0..1920 and 0..1080 on both axes. A window at x = 1
  // still reaches the right edge but leaves column 0 bare, so it fails.
  const Case cases[] = {
      {"borderless window of another program over the monitor", {}, true},
      {"larger than the monitor", [](WindowInfo& w) { w.rect = {-10, -10, 1940, 1100}; }, true},
      {"in the fullscreen state", [](WindowInfo& w) { w.fullscreen = true; }, true},
      {"maximised with a title bar", [](WindowInfo& w) { w.frame = {0, 0, 30, 0}; }, false},
      {"one pixel short", [](WindowInfo& w) { w.rect.height = 1079; }, false},
      {"shifted right", [](WindowInfo& w) { w.rect.x = 1; }, false},
      {"minimised", [](WindowInfo& w) { w.hidden = true; }, false},
      {"the desktop", [](WindowInfo& w) { w.desktop = true; }, false},
      {"this program's own", [](WindowInfo& w) { w.pid = 4242; }, false},
      {"owner unknown", [](WindowInfo& w) { w.pid = 0; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowInfo info = borderless(kMonitor);
    // The first case has no change, and calling an empty std::function would throw.
    if (c.change) c.change(info);
    EXPECT_EQ(covers_monitor_as_fullscreen(info, 4242, kMonitor), c.fullscreen);
  }
  // With no window in front there is nothing to cover the monitor, so the answer is false.
  EXPECT_FALSE(covers_monitor_as_fullscreen(std::nullopt, 4242, kMonitor));
}

TEST(Fullscreen, OverAFullscreenProgramTheOverlayIsExactlyAsTallAndTheForegroundGoesBackOnce) {
  World w;
  w.build();
  w.fake.desktop.windows[kGame] = borderless(kMonitor);
  w.fake.desktop.foreground = kGame;
  toggle_drawing_mode(*w.app);
  w.settle();
  EXPECT_EQ(w.window("overlay").size, (platform::PhysicalSize{1920, 1081}));
  w.fake.desktop.foreground = w.native("overlay");  // the window manager gave it the focus

  // Clearing the record here makes the list at the end of the test cover both exits and nothing
  // earlier.
  w.fake.calls.clear();
  const auto before = w.fake.clock.now();
  exit_drawing_mode(*w.app);  // preserveDrawings off: hidden
  EXPECT_EQ(w.fake.desktop.foreground, kGame);
  // The window manager gets 50 ms to settle the focus before the overlay goes; the UI thread
  // does not wait for them.
  EXPECT_EQ(w.fake.clock.now(), before);
  EXPECT_TRUE(w.window("overlay").visible);
  // 49 ms and then 1 ms bracket the 50 ms deadline, so hiding too early and hiding too late both
  // fail.
  w.advance(49ms);
  EXPECT_TRUE(w.window("overlay").visible);
  w.advance(1ms);
  EXPECT_FALSE(w.window("overlay").visible);

  // The note was taken: a second end hands nothing back.
  w.fake.desktop.foreground = w.native("overlay");
  w.set_preserve(true);
  toggle_drawing_mode(*w.app);  // the fit notes the overlay itself: not another program's
  // The overlay is in front again, as it was before the first exit, so the second exit would have
  // a reason to hand back if a note were left.
  w.fake.desktop.foreground = w.native("overlay");
  exit_drawing_mode(*w.app);
  EXPECT_EQ(w.fake.calls.matching({"focus_window"}), std::vector<std::string>{"focus_window 0x5000"});
}

TEST(Fullscreen, WithAnOrdinaryWindowInFrontTheForegroundIsLeftAlone) {
  World w;
  w.build();
  // Two things keep this window from counting as fullscreen: it ends at 1040 of 1080 rows, and its
  // frame is not empty.
  WindowInfo editor = borderless({0, 0, 1920, 1040});
  editor.frame = {1, 1, 30, 1};
  w.fake.desktop.windows[kGame] = editor;
  w.fake.desktop.foreground = kGame;
  toggle_drawing_mode(*w.app);
  EXPECT_EQ(w.window("overlay").size, (platform::PhysicalSize{1920, 1081}));
  toggle_drawing_mode(*w.app);
  // The record was not cleared, so this covers entering drawing mode as well as leaving it.
  EXPECT_TRUE(w.fake.calls.matching({"focus_window 0x5000"}).empty());
}

TEST(Reapply, GeometryIsAnnouncedAtOnceAndAt50_200_700_1700_3700ms) {
  World w;
  w.build();
  toggle_drawing_mode(*w.app);
  w.settle();
  const int at_start = w.geometry_events;
  EXPECT_EQ(at_start, 1);
  std::vector<int> seen;
  // The steps add up to 49, 50, 199, 200, 699, 700, 1699, 1700, 3699, 3700 and 13700 ms. Each due
  // time is sampled 1 ms before and exactly on it, and the last 10 seconds show that no sixth
  // announcement follows.
  for (auto step : {49ms, 1ms, 149ms, 1ms, 499ms, 1ms, 999ms, 1ms, 1999ms, 1ms, 10000ms}) {
    w.advance(step);
    seen.push_back(w.geometry_events - at_start);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
}

TEST(Reapply, ATimerThatFiresAfterTheApplicationIsGoneDoesNothing) {
  auto w = std::make_unique<World>();
  w->build();
  toggle_drawing_mode(*w->app);
  auto& clock = w->fake.clock;
  const auto queued = w->fake.host.queued();
  // The application goes while its re-apply timers are still due; the World, and with it the fake
  // clock and host, stays alive to be inspected.
  w->app.reset();
  // The last re-apply is due at 3700 ms, so 5000 ms runs past the whole schedule.
  clock.advance(5000ms);
  EXPECT_EQ(clock.pending_timers(), 0u);
  EXPECT_EQ(w->fake.host.queued(), queued);  // nothing was posted for the gone application
}

TEST(Scaled, ConfinementBoundsAndPointerOnAMonitorLeftOfThePrimary) {
  for (double scale : {1.0, 1.25, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    World w;
    // Spans x from -2880 to 0 and y from -200 to 1420, so a lost sign or a mix-up with the
    // primary's origin shows in the results.
    const PhysicalRect left{-2880, -200, 2880, 1620};
    w.fake.desktop.monitor_list = {{"DP-1", kMonitor, kMonitor, 1.0, true}, {"DP-2", left, left, scale, false}};
    w.fake.desktop.cursor = platform::PhysicalPoint{-2580, 100};
    w.fake.host.default_scale = scale;
    w.build();
    toggle_drawing_mode(*w.app);
    w.settle();

    EXPECT_EQ(w.fake.desktop.clip, std::optional(left));
    EXPECT_EQ(w.window("overlay").position, (platform::PhysicalPoint{-2880, -200}));
    const auto bounds = overlay_monitor_logical_bounds_json(*w.app);
    // Logical bounds are the physical ones divided by the scale: at 1.5 the left edge is -1920 and
    // the width 1920, while the clip above stays in physical pixels.
    EXPECT_DOUBLE_EQ(bounds["left"].get<double>(), -2880 / scale);
    EXPECT_DOUBLE_EQ(bounds["top"].get<double>(), -200 / scale);
    EXPECT_DOUBLE_EQ(bounds["width"].get<double>(), 2880 / scale);
    EXPECT_DOUBLE_EQ(bounds["height"].get<double>(), 1620 / scale);
    // 300 physical pixels right of and below the overlay's client origin.
    const auto pointer = overlay_pointer_position(*w.app);
    EXPECT_DOUBLE_EQ(pointer["x"].get<double>(), 300 / scale);
    EXPECT_DOUBLE_EQ(pointer["y"].get<double>(), 300 / scale);
    // The screen coordinates are not divided by the scale; they remain the desktop's physical
    // pixels.
    EXPECT_EQ(pointer["screenX"], -2580);
    EXPECT_EQ(pointer["screenY"], 100);
  }
}

TEST(Scaled, ThePointerIsMeasuredFromTheOverlayNotFromThePointersMonitor) {
  World w;
  w.fake.desktop.monitor_list.push_back({"DP-2", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 1.0, false});
  w.build();
  toggle_drawing_mode(*w.app);
  (void)w.app->get_window("overlay")->set_position({100, 50});  // following another window
  // The pointer is on DP-2 while the overlay's origin is at (100, 50), which gives 2000 - 100 =
  // 1900 and 70 - 50 = 20. Measured from DP-2's origin it would be (80, 70).
  w.fake.desktop.cursor = platform::PhysicalPoint{2000, 70};
  const auto pointer = overlay_pointer_position(*w.app);
  EXPECT_DOUBLE_EQ(pointer["x"].get<double>(), 1900);
  EXPECT_DOUBLE_EQ(pointer["y"].get<double>(), 20);
}

TEST(Confinement, ARefusedConfinementIsLoggedAndDrawingGoesOn) {
  World w;
  w.build();
  // Set after build() and before the toggle, because entering drawing mode is what tries to
  // confine the pointer.
  w.fake.desktop.confine_failure = "BadAccess";
  testing::LogCapture log(log::Level::Warn);
  toggle_drawing_mode(*w.app);
  EXPECT_EQ(w.mode(), OverlayMode::Drawing);
  EXPECT_EQ(w.fake.desktop.clip, std::nullopt);
  EXPECT_EQ(log.count("ClipCursor failed for monitor 0,0, 1920x1080"), 1);
}

TEST(ToolWindow, TheOverlayBecomesAToolWindowAndAFailureIsOnlyLogged) {
  World w;
  w.build();
  make_overlay_tool_window(*w.app);
  EXPECT_EQ(w.fake.desktop.tool_windows.count(w.native("overlay")), 1u);
  World failing;
  failing.fake.desktop.tool_window_failure = "no window manager";
  failing.build();
  // Capturing starts after build(), so the one line counted comes from the explicit call below.
  testing::LogCapture log(log::Level::Warn);
  make_overlay_tool_window(*failing.app);
  EXPECT_TRUE(failing.fake.desktop.tool_windows.empty());
  EXPECT_EQ(log.count("video-compat: could not configure overlay as a tool window"), 1);
}

TEST(EmitToOverlay, RefusesNamesTheEventRulesRefuse) {
  World w;
  w.build();
  EXPECT_TRUE(emit_to_overlay(*w.app, "capture-prepare").has_value());
  // A refusal comes back as a result without a value, both for an empty name and for one
  // containing a space.
  EXPECT_FALSE(emit_to_overlay(*w.app, "").has_value());
  EXPECT_FALSE(emit_to_overlay(*w.app, "bad name").has_value());
}

}  // namespace
}  // namespace scorvel::overlay
