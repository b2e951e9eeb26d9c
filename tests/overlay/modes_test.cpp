// The overlay's modes: every trigger from every mode, with the settings and states that guard
// them, as the pages and the desktop see the result; and the focus-loss rule on virtual time.

#include <gtest/gtest.h>

#include <functional>

#include "overlay/placement.h"
#include "overlay/toolbar.h"
#include "support/overlay_world.h"

namespace scorvel::overlay {
namespace {

using namespace std::chrono_literals;
using M = OverlayMode;
using World = testing::OverlayWorld;

enum class Trigger { Toggle, ToggleClickThrough, EnterClickThrough, ExitClickThrough, ExitDrawing, Clear, Hide };

void fire(shell::App& app, Trigger trigger) {
  switch (trigger) {
    case Trigger::Toggle: toggle_drawing_mode(app); break;
    case Trigger::ToggleClickThrough: toggle_penetration(app); break;
    case Trigger::EnterClickThrough: start_penetration_mode(app); break;
    case Trigger::ExitClickThrough: resume_drawing_mode(app); break;
    case Trigger::ExitDrawing: exit_drawing_mode(app); break;
    case Trigger::Clear: on_clear_drawing_shortcut(app); break;
    case Trigger::Hide: hide_overlay(app); break;
  }
}

// Takes the overlay to `target` the way a user would.
void reach(World& w, M target) {
  if (target == M::Hidden) return;
  w.set_preserve(target == M::Preserved);
  toggle_drawing_mode(*w.app);
  if (target == M::ClickThrough) toggle_penetration(*w.app);
  if (target == M::Preserved) exit_drawing_mode(*w.app);
  w.settle();
  ASSERT_EQ(w.mode(), target);
}

const platform::PhysicalRect kMonitor{0, 0, 1920, 1080};
const std::string kDrawing = "overlay-mode-changed \"drawing\"", kHidden = "overlay-mode-changed \"hidden\"",
                  kClickThrough = "overlay-mode-changed \"penetration\"",
                  kPreserved = "overlay-mode-changed \"preserved\"";

TEST(Modes, TransitionTable) {
  struct Case {
    M from;
    Trigger trigger;
    bool preserve, whiteboard, capture;
    M to;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {M::Hidden, Trigger::Toggle, false, false, false, M::Drawing, {"clear-drawing null", kDrawing}},
      {M::Hidden, Trigger::Toggle, true, false, false, M::Drawing, {kDrawing}},
      {M::Hidden, Trigger::Toggle, false, false, true, M::Hidden, {}},
      {M::Preserved, Trigger::Toggle, false, false, false, M::Drawing, {"clear-drawing null", kDrawing}},
      {M::Preserved, Trigger::Toggle, true, false, false, M::Drawing, {kDrawing}},
      {M::Drawing, Trigger::Toggle, false, false, false, M::Hidden, {kHidden}},
      {M::Drawing, Trigger::Toggle, true, false, false, M::Preserved, {kPreserved}},
      {M::Drawing, Trigger::Toggle, true, false, true, M::Drawing, {}},
      {M::ClickThrough, Trigger::Toggle, false, false, false, M::Drawing, {kDrawing}},
      {M::Drawing, Trigger::ToggleClickThrough, false, false, false, M::ClickThrough, {kClickThrough}},
      {M::Drawing, Trigger::ToggleClickThrough, false, true, false, M::Drawing, {}},
      {M::Drawing, Trigger::ToggleClickThrough, false, false, true, M::Drawing, {}},
      {M::Drawing, Trigger::EnterClickThrough, false, true, false, M::Drawing, {}},
      {M::ClickThrough, Trigger::ToggleClickThrough, false, false, false, M::Drawing, {kDrawing}},
      {M::ClickThrough, Trigger::ExitClickThrough, false, false, false, M::Drawing, {kDrawing}},
      {M::ClickThrough, Trigger::ExitClickThrough, false, false, true, M::ClickThrough, {}},
      {M::Hidden, Trigger::ToggleClickThrough, false, false, false, M::Hidden, {}},
      {M::Preserved, Trigger::ToggleClickThrough, true, false, false, M::Preserved, {}},
      {M::Hidden, Trigger::ExitClickThrough, false, false, false, M::Hidden, {}},
      {M::ClickThrough, Trigger::ExitDrawing, true, false, false, M::Preserved, {kPreserved}},
      {M::ClickThrough, Trigger::ExitDrawing, false, false, false, M::Hidden, {kHidden}},
      {M::Drawing, Trigger::ExitDrawing, false, true, false, M::Hidden, {kHidden}},
      {M::Hidden, Trigger::ExitDrawing, false, false, false, M::Hidden, {}},
      {M::Preserved, Trigger::ExitDrawing, true, false, false, M::Hidden, {kHidden}},
      {M::Drawing, Trigger::Clear, false, false, false, M::Drawing, {"clear-drawing true"}},
      {M::ClickThrough, Trigger::Clear, true, false, false, M::ClickThrough, {"clear-drawing true"}},
      {M::Preserved, Trigger::Clear, true, false, false, M::Hidden, {"clear-drawing false", kHidden}},
      {M::Preserved, Trigger::Clear, true, false, true, M::Preserved, {}},
      {M::Hidden, Trigger::Clear, false, false, false, M::Hidden, {}},
      {M::ClickThrough, Trigger::Hide, true, false, true, M::Hidden, {kHidden}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    World w;
    w.build();
    reach(w, c.from);
    w.set_preserve(c.preserve);
    w.set_whiteboard(c.whiteboard);
    w.set_capture(c.capture);
    w.events.clear();
    fire(*w.app, c.trigger);
    w.settle();

    EXPECT_EQ(w.mode(), c.to);
    EXPECT_EQ(w.events, c.events);
    // The desktop matches the mode, whatever the path was.
    const auto& overlay = w.window("overlay");
    EXPECT_EQ(overlay.visible, c.to != M::Hidden);
    EXPECT_EQ(overlay.ignore_cursor_events, c.to != M::Drawing);
    EXPECT_EQ(w.fake.desktop.clip, c.to == M::Drawing ? std::optional(kMonitor) : std::nullopt);
    if (c.to == M::Hidden || c.to == M::Preserved) { EXPECT_FALSE(*lock_or_recover(w.state->whiteboard_mode)); }
    // Esc is held exactly while the drawing stays on screen without the mouse.
    EXPECT_EQ(w.escape_held(), c.to == M::ClickThrough || c.to == M::Preserved);
  }
}

TEST(Modes, EnteringDrawingPlacesTheOverlayOverTheMonitorThenShowsFocusesAndConfines) {
  World w;
  w.build();
  w.fake.calls.clear();
  toggle_drawing_mode(*w.app);
  w.settle();
  const auto& overlay = w.window("overlay");
  EXPECT_TRUE(overlay.visible);
  EXPECT_TRUE(overlay.focused);
  EXPECT_TRUE(overlay.always_on_top);
  EXPECT_EQ(overlay.position, (platform::PhysicalPoint{0, 0}));
  // The whole monitor and one row beyond its bottom edge, where no monitor is: a window exactly the
  // monitor's size would be taken for a fullscreen program.
  EXPECT_EQ(overlay.size, (platform::PhysicalSize{1920, 1081}));
  EXPECT_EQ(w.toolbar_changes(), std::vector<std::string>{"toolbar hidden"});
  const auto order = w.fake.calls.matching({"set_inner_size overlay", "show overlay", "set_focus overlay",
                                            "confine_cursor"});
  const std::vector<std::string> expected_tail = {"set_inner_size overlay 1920x1080",
                                                  "set_inner_size overlay 1920x1081", "show overlay activate",
                                                  "set_focus overlay", "confine_cursor 0,0 1920x1080"};
  ASSERT_GE(order.size(), expected_tail.size());
  EXPECT_EQ(std::vector<std::string>(order.end() - expected_tail.size(), order.end()), expected_tail);
}

TEST(Modes, ClickThroughFreesThePointerAndDrawingAgainConfinesItToTheSameRectangle) {
  World w;
  w.build();
  toggle_drawing_mode(*w.app);
  w.fake.desktop.monitor_list.push_back({"DP-2", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 1.0, false});
  toggle_penetration(*w.app);
  EXPECT_EQ(w.fake.desktop.clip, std::nullopt);
  w.fake.desktop.cursor = platform::PhysicalPoint{2500, 500};  // wanders off to the other monitor
  toggle_penetration(*w.app);
  EXPECT_EQ(w.fake.desktop.clip, std::optional(kMonitor));
}

TEST(Modes, APageThatAsksForTheModeHearsItUnlessTheOverlayIsHidden) {
  World w;
  w.build();
  answer_mode_requests(*w.app);
  const auto ask = [&] {
    w.events.clear();
    w.app->emit(kModeRequestEvent, nullptr);
    w.settle();
    return w.events;
  };
  EXPECT_EQ(ask(), std::vector<std::string>{});
  reach(w, M::Drawing);
  EXPECT_EQ(ask(), std::vector<std::string>{kDrawing});
  toggle_penetration(*w.app);
  EXPECT_EQ(ask(), std::vector<std::string>{kClickThrough});
  EXPECT_EQ(w.mode(), M::ClickThrough);
}

// Right after the start the overlay's page may still load: drawing waits until it listens for the
// mode (it then asks for it), or for the wait's limit, and starts once however often it was asked.
TEST(Modes, DrawingAskedForWhileThePageLoadsStartsOnceThePageListensOrTheWaitEnds) {
  struct Case {
    const char* what;
    std::function<void(World&)> meanwhile;
    std::chrono::milliseconds waited;
    bool page_comes;
    M to;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"the page comes", {}, 300ms, true, M::Drawing, {"clear-drawing null", kDrawing}},
      {"the page comes late, on a busy machine", {}, 9000ms, true, M::Drawing, {"clear-drawing null", kDrawing}},
      {"the toggle again", [](World& w) { toggle_drawing_mode(*w.app); }, 300ms, true, M::Drawing,
       {"clear-drawing null", kDrawing}},
      {"the page never comes", {}, 30000ms, false, M::Drawing, {"clear-drawing null", kDrawing}},
      {"a capture meanwhile", [](World& w) { w.set_capture(true); }, 300ms, true, M::Hidden, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.overlay_page_loaded = false;
    w.build();
    answer_mode_requests(*w.app);
    toggle_drawing_mode(*w.app);
    if (c.meanwhile) c.meanwhile(w);
    w.advance(c.waited - 1ms);
    EXPECT_EQ(w.mode(), M::Hidden);
    EXPECT_FALSE(w.window("overlay").visible) << "shown before its page listens";
    EXPECT_EQ(w.events, std::vector<std::string>{});
    if (c.page_comes) {
      w.page_listens("overlay-mode-changed");
      w.page_asks_for_mode();
    }
    w.advance(1ms);
    EXPECT_EQ(w.mode(), c.to);
    EXPECT_EQ(w.window("overlay").visible, c.to == M::Drawing);
    EXPECT_EQ(w.events, c.events);
    // Nothing more comes of the wait.
    w.advance(31000ms);
    EXPECT_EQ(w.events, c.events);
  }
}

// Drawing, past the suppression that entering drawing sets.
void start_drawing(World& w) {
  w.build();
  toggle_drawing_mode(*w.app);
  w.advance(700ms);
  w.events.clear();
}

void lose_focus(World& w) {
  w.fake.host.drive_focus(w.window("overlay").id, false);
  on_overlay_focus_lost(*w.app);
}

TEST(FocusLoss, SwitchesToClickThrough120msAfterTheLossAndJournalsIt) {
  World w;
  start_drawing(w);
  lose_focus(w);
  w.advance(119ms);
  EXPECT_EQ(w.mode(), M::Drawing);
  w.advance(1ms);
  EXPECT_EQ(w.mode(), M::ClickThrough);
  EXPECT_EQ(w.journalled("toggle penetration requested"),
            std::vector<std::string>{"action {\"reason\":\"focus-loss\"}"});
}

TEST(FocusLoss, NoSwitchWhileSuppressedOrWhenTheFocusComesBackOrGoesToTheToolbar) {
  struct Case {
    const char* what;
    std::function<void(World&)> before_loss, within_delay;
  };
  const Case cases[] = {
      {"suppressed by the page (800 ms)", [](World& w) { suppress_penetration(*w.app, std::nullopt); }, {}},
      {"suppressed for a long time", [](World& w) { suppress_penetration(*w.app, 5000); }, {}},
      {"suppressed beyond the clock", [](World& w) { suppress_penetration(*w.app, UINT64_MAX); }, {}},
      {"drawing resumed just now",
       [](World& w) {
         toggle_penetration(*w.app);
         toggle_penetration(*w.app);
       },
       {}},
      {"drawing entered 500 ms before",
       [](World& w) {
         hide_overlay(*w.app);
         toggle_drawing_mode(*w.app);
         w.advance(500ms);
       },
       {}},
      {"focus back within the delay", {}, [](World& w) { w.fake.host.drive_focus(w.window("overlay").id, true); }},
      {"toolbar focused within the delay", {},
       [](World& w) {
         (void)w.app->create_window({.label = "toolbar"});
         (void)w.app->get_window("toolbar")->show();
         w.fake.host.drive_focus(w.window("toolbar").id, true);
       }},
      // The user clicked one of the program's pins, for its own keys: no turn to another program.
      {"a pin focused within the delay", {},
       [](World& w) {
         (void)w.app->create_window({.label = "pin-1"});
         (void)w.app->get_window("pin-1")->show();
         w.fake.host.drive_focus(w.window("pin-1").id, true);
       }},
      {"a follow pick waits for its click",
       [](World& w) { hold_keyboard_through_pick(*w.app, std::chrono::milliseconds(15000)); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    start_drawing(w);
    if (c.before_loss) c.before_loss(w);
    lose_focus(w);
    w.advance(60ms);
    if (c.within_delay) c.within_delay(w);
    w.advance(1000ms);
    EXPECT_EQ(w.mode(), M::Drawing);
    EXPECT_TRUE(w.journalled("toggle penetration requested").empty());
  }
}

// The window manager gives the keyboard of a closing window to the application below the drawing;
// while drawing, the overlay takes it back, unless another window of the program holds it.
TEST(Keyboard, ClosingThePopUpOrAnotherWindowGivesTheKeyboardBackToTheDrawing) {
  struct Case {
    const char* what;
    std::function<void(World&)> before;
    bool to_overlay;
  };
  const Case cases[] = {
      {"drawing", {}, true},
      {"the settings window holds the keyboard",
       [](World& w) {
         (void)w.app->create_window({.label = "settings"});
         (void)w.app->get_window("settings")->show();
         w.fake.host.drive_focus(w.window("settings").id, true);
       },
       false},
      {"click-through", [](World& w) { toggle_penetration(*w.app); }, false},
      {"a capture runs", [](World& w) { w.set_capture(true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    start_drawing(w);
    // The pop-up had the keyboard from a click on it.
    position_toolbar_popup(*w.app, {.visible = true, .x = 100, .y = 100});
    w.fake.host.drive_focus(w.window("overlay").id, false);
    w.fake.host.drive_focus(w.window("toolbar").id, true);
    if (c.before) c.before(w);
    const int before = w.window("overlay").activations;
    position_toolbar_popup(*w.app, {.visible = false});
    EXPECT_FALSE(w.window("toolbar").visible);
    EXPECT_EQ(w.window("overlay").activations > before, c.to_overlay);
    // A pin or the settings window closing asks the same.
    w.fake.host.drive_focus(w.window("overlay").id, false);
    keep_keyboard_in_overlay(*w.app);
    EXPECT_EQ(w.window("overlay").focused, c.to_overlay);
  }
}

// Drawing ends: the keyboard goes back to the other program's window that had it when drawing
// started, while one of the program's windows holds it; never to one of the program's own.
// Another program's editor window, shown; with the keyboard when drawing starts if `in_front`,
// drawing then started with `preserve`.
constexpr platform::NativeWindow kEditor = 0x5000;
void draw_over_editor(World& w, bool in_front, bool preserve) {
  w.build();
  platform::WindowInfo editor;
  editor.pid = 777;
  editor.visible = true;
  editor.rect = {0, 0, 800, 600};
  editor.frame = {1, 1, 30, 1};
  w.fake.desktop.windows[kEditor] = editor;
  w.fake.desktop.foreground = in_front ? std::optional(kEditor) : std::nullopt;
  w.set_preserve(preserve);
  toggle_drawing_mode(*w.app);
  w.settle();
}

TEST(Keyboard, EndingDrawingGivesTheKeyboardBackToTheWindowThatHadIt) {
  struct Case {
    const char* what;
    bool preserve;
    bool editor_in_front_at_start;
    bool overlay_in_front_at_end;
    bool back_to_editor;
  };
  const Case cases[] = {
      {"to the preserved layer", true, true, true, true},
      {"to hidden", false, true, true, true},
      {"the user went elsewhere meanwhile", true, true, false, false},
      {"no other program had it", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    draw_over_editor(w, c.editor_in_front_at_start, c.preserve);
    w.fake.desktop.foreground = c.overlay_in_front_at_end ? std::optional(w.native("overlay")) : std::nullopt;
    w.fake.calls.clear();
    exit_drawing_mode(*w.app);
    EXPECT_EQ(w.fake.desktop.foreground == kEditor, c.back_to_editor);
    EXPECT_EQ(w.fake.calls.matching({"focus_window"}).size(), c.back_to_editor ? 1u : 0u);
  }
}

// The server leaves the keyboard of a window that goes with no window for a while and drops every
// key meanwhile, the next shortcut too: hiding moves it at once, before the overlay goes, to the
// window that had it while that is shown, else to the pointer's window ("0x0") for the window
// manager to choose. The preserved layer stays, and so does the keyboard.
TEST(Keyboard, HidingTheOverlayMovesTheKeyboardAtOnceToTheWindowThatHadItOrToThePointer) {
  struct Case {
    const char* what;
    bool editor_had_it, editor_shown_at_end, preserve, overlay_holds_it;
    std::vector<std::string> passes;
  };
  const Case cases[] = {
      {"to the window that had it", true, true, false, true, {"pass_keyboard overlay 0x5000"}},
      {"that window closed meanwhile", true, false, false, true, {"pass_keyboard overlay 0x0"}},
      {"no other program had it", false, true, false, true, {"pass_keyboard overlay 0x0"}},
      {"the user went elsewhere meanwhile", true, true, false, false,
       {"pass_keyboard overlay 0x5000", "pass_keyboard toolbar 0x5000"}},
      {"to the preserved layer", true, true, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    draw_over_editor(w, c.editor_had_it, c.preserve);
    w.fake.desktop.windows[kEditor].visible = c.editor_shown_at_end;
    if (!c.overlay_holds_it) {
      w.fake.host.drive_focus(w.window("overlay").id, false);
      w.fake.desktop.foreground.reset();
    }
    w.fake.calls.clear();
    exit_drawing_mode(*w.app);
    w.settle();
    const auto passes = w.fake.calls.matching({"pass_keyboard"});
    EXPECT_EQ(std::vector<std::string>(passes.begin(), passes.end()), c.passes);
    if (c.preserve) continue;
    EXPECT_FALSE(w.window("overlay").focused);
    EXPECT_EQ(w.fake.desktop.foreground == kEditor, c.editor_had_it && c.overlay_holds_it && c.editor_shown_at_end);
  }
}

// A follow pick that ended on a click takes the keyboard back from the picked window, also when
// the window manager focuses that window a moment later; one ended without a click (Esc, the
// deadline) left the keyboard with the overlay and asks for nothing, which would raise the
// overlay over the toolbar.
TEST(Keyboard, AFollowPickEndedOnAClickTakesTheKeyboardBackAndOneWithoutAsksForNothing) {
  for (const bool clicked : {true, false}) {
    SCOPED_TRACE(clicked ? "clicked" : "cancelled");
    World w;
    start_drawing(w);
    hold_keyboard_through_pick(*w.app, std::chrono::milliseconds(15000));
    if (clicked) lose_focus(w);
    w.advance(5000ms);
    EXPECT_EQ(w.mode(), M::Drawing);
    w.fake.calls.clear();
    keyboard_back_after_pick(*w.app, clicked);
    EXPECT_TRUE(w.window("overlay").focused);
    // Asked as the user's request: the click that picked was the user's last input.
    EXPECT_EQ(w.fake.calls.matching({"take_keyboard"}).size(), clicked ? 1u : 0u);
    if (!clicked) continue;
    // The window manager hands the picked window the keyboard after the overlay took it back.
    w.advance(100ms);
    lose_focus(w);
    EXPECT_EQ(w.fake.calls.matching({"take_keyboard"}).size(), 2u);
    w.advance(1000ms);
    EXPECT_EQ(w.mode(), M::Drawing);
    EXPECT_TRUE(w.window("overlay").focused);
    // Later a focus loss is a turn to another program again.
    lose_focus(w);
    w.advance(1000ms);
    EXPECT_EQ(w.mode(), M::ClickThrough);
  }
}

// A closing pin may still read as focused when its end is announced: the keyboard is looked for
// again a moment later.
TEST(Keyboard, AWindowThatStillReadsFocusedWhenItGoesIsLookedPastLater) {
  World w;
  start_drawing(w);
  ASSERT_TRUE(w.app->create_window({.label = "pin-1"}));
  (void)w.app->get_window("pin-1")->show();
  w.fake.host.drive_focus(w.window("overlay").id, false);
  w.fake.host.drive_focus(w.window("pin-1").id, true);
  keep_keyboard_in_overlay(*w.app);
  EXPECT_FALSE(w.window("overlay").focused);
  (void)w.app->get_window("pin-1")->destroy();
  w.advance(150ms);
  EXPECT_TRUE(w.window("overlay").focused);
}

// A pin that holds the keyboard hands it straight to the overlay before it closes, so the window
// manager never gives it to the program below, and nothing more is asked of the window manager
// (which would raise the overlay over the toolbar and the pins). Otherwise nothing is passed.
TEST(Keyboard, APinClosingWithTheKeyboardPassesItStraightToTheOverlay) {
  struct Case {
    const char* what;
    bool pin_focused;
    bool click_through;
    bool passed;
  };
  const Case cases[] = {
      {"the pin has the keyboard", true, false, true},
      {"the overlay has it", false, false, false},
      {"click-through", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    start_drawing(w);
    ASSERT_TRUE(w.app->create_window({.label = "pin-1"}));
    auto pin = w.app->get_window("pin-1");
    (void)pin->show();
    if (c.pin_focused) {
      w.fake.host.drive_focus(w.window("overlay").id, false);
      w.fake.host.drive_focus(w.window("pin-1").id, true);
    }
    if (c.click_through) toggle_penetration(*w.app);
    w.fake.calls.clear();
    pass_keyboard_to_overlay(*w.app, *pin);
    EXPECT_EQ(w.fake.calls.matching({"pass_keyboard"}).size(), c.click_through ? 0u : 1u);
    EXPECT_EQ(w.window("overlay").focused, !c.click_through);
    EXPECT_EQ(w.window("pin-1").focused, c.click_through);
    (void)pin->destroy();
    keep_keyboard_in_overlay(*w.app);
    w.advance(150ms);
    if (c.passed) {
      EXPECT_TRUE(w.fake.calls.matching({"set_focus", "take_keyboard", "focus_window"}).empty());
    }
    EXPECT_EQ(w.mode(), c.click_through ? M::ClickThrough : M::Drawing);
  }
}

// The settings window lies below the drawing: only click-through lets the user reach it.
TEST(FocusLoss, TheSettingsWindowTakingTheKeyboardTurnsDrawingIntoClickThrough) {
  World w;
  start_drawing(w);
  (void)w.app->create_window({.label = "settings"});
  (void)w.app->get_window("settings")->show();
  lose_focus(w);
  w.fake.host.drive_focus(w.window("settings").id, true);
  w.advance(120ms);
  EXPECT_EQ(w.mode(), M::ClickThrough);
}

TEST(FocusLoss, TheWhiteboardKeepsDrawing) {
  World w;
  start_drawing(w);
  w.set_whiteboard(true);
  lose_focus(w);
  w.advance(1000ms);
  EXPECT_EQ(w.mode(), M::Drawing);
  EXPECT_TRUE(w.events.empty());
}

TEST(FocusLoss, ZeroDurationEndsASuppressionAtOnce) {
  World w;
  start_drawing(w);
  suppress_penetration(*w.app, 60000);
  suppress_penetration(*w.app, 0);
  lose_focus(w);
  w.advance(120ms);
  EXPECT_EQ(w.mode(), M::ClickThrough);
}

TEST(FocusLoss, InPreservedModeOnlyEscIsSynchronised) {
  World w;
  start_drawing(w);
  w.set_preserve(true);
  exit_drawing_mode(*w.app);
  w.settle();
  (void)w.fake.hotkeys.unregister_all();
  w.events.clear();
  on_overlay_focus_lost(*w.app);
  w.advance(500ms);
  EXPECT_EQ(w.mode(), M::Preserved);
  EXPECT_TRUE(w.events.empty());
  EXPECT_TRUE(w.escape_held());
}

}  // namespace
}  // namespace scorvel::overlay
