// The preserved layer's Esc: when a pass holds it, and what a press does.

#include <gtest/gtest.h>

#include "overlay/modes.h"
#include "shortcuts/accelerator.h"
#include "shortcuts/escape.h"
#include "support/log_capture.h"
#include "support/overlay_world.h"
#include "support/capture_testing.h"

namespace scorvel::shortcuts {
namespace {

using M = overlay::OverlayMode;
using World = testing::OverlayWorld;

// SettingsModal is a settings window that is visible but disabled and does not have the focus
// itself.
enum class Focus { None, Settings, SettingsModal, Pin };

// Writes the mode straight into the shared state, so the overlay's own switching code does not
// run. The window's flags are likewise set on the fake, with no focus event sent. What the tests
// see afterwards thus comes from the pass or the press they make.
void put(World& w, M mode, Focus focus) {
  *lock_or_recover(w.state->overlay_mode) = mode;
  if (focus == Focus::None) return;
  const std::string label = focus == Focus::Pin ? "pin-3" : "settings";
  (void)w.app->create_window({.label = label});
  auto& window = w.window(label);
  if (focus == Focus::SettingsModal) {
    window.enabled = false;
    window.visible = true;
  } else {
    window.focused = true;
  }
}

// A pass holds Esc in ClickThrough and Preserved, and only while neither the settings nor a pin
// has the keyboard. held_before gives both starting points, as a pass must be able to take the key
// and to give it back: Drawing starts with it held and ends without. Where the user's own shortcut
// is Esc, the row ends as it began, even in Hidden, where the key would otherwise be released.
TEST(EscapePass, Table) {
  struct Case {
    M mode;
    Focus focus;
    const char* configured;  // replaces togglePenetration
    bool held_before;
    bool held_after;
  };
  const Case cases[] = {
      {M::Hidden, Focus::None, nullptr, false, false},
      {M::Drawing, Focus::None, nullptr, true, false},
      {M::ClickThrough, Focus::None, nullptr, false, true},
      {M::Preserved, Focus::None, nullptr, false, true},
      {M::Preserved, Focus::None, nullptr, true, true},
      {M::Preserved, Focus::Settings, nullptr, true, false},
      {M::Preserved, Focus::SettingsModal, nullptr, true, false},
      {M::ClickThrough, Focus::Pin, nullptr, true, false},
      // The user's own Esc shortcut: a pass never touches the key.
      {M::Preserved, Focus::None, "esc", false, false},
      {M::Hidden, Focus::None, "Escape", true, true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    World w;
    w.build();
    if (c.configured) lock_or_recover(w.state->config)->shortcuts.toggle_penetration = c.configured;
    // Puts the key in the table by hand, in place of an earlier pass.
    if (c.held_before) { ASSERT_TRUE(w.fake.hotkeys.register_hotkey(escape_accelerator(), {}).has_value()); }
    put(w, c.mode, c.focus);
    sync_preserved_layer_escape(*w.app);
    EXPECT_EQ(w.escape_held(), c.held_after);
  }
}

TEST(EscapePass, ARefusedRegistrationIsLoggedAtEveryPass) {
  World w;
  w.build();
  w.fake.hotkeys.held_elsewhere = {escape_accelerator()};
  put(w, M::Preserved, Focus::None);
  testing::LogCapture log(log::Level::Warn);
  // Two passes give two lines: a refusal is not remembered, so the next pass tries again and
  // reports again.
  sync_preserved_layer_escape(*w.app);
  sync_preserved_layer_escape(*w.app);
  EXPECT_EQ(log.count("Failed to register preserved-layer Esc shortcut: Escape is held by another program"), 2);
}

// A press does one thing. A focused pin or a running capture uses it up and the mode stays; with
// neither, ClickThrough goes to Drawing and Preserved to Hidden. Focused settings leave everything
// as it is except the hold on the key. dismissed tells whether the journal line is expected, which
// is the case for Preserved alone.
TEST(EscapePress, Table) {
  struct Case {
    const char* what;
    M mode;
    Focus focus;
    bool capture;
    M mode_after;
    bool dismissed;
    bool held_after;
  };
  const Case cases[] = {
      {"settings focused: the pass gives Esc back", M::Preserved, Focus::Settings, false, M::Preserved, false, false},
      {"a pin focused is closed", M::ClickThrough, Focus::Pin, false, M::ClickThrough, false, true},
      {"a capture is ended as finished", M::ClickThrough, Focus::None, true, M::ClickThrough, false, true},
      {"click-through: drawing again", M::ClickThrough, Focus::None, false, M::Drawing, false, false},
      {"preserved: dismissed", M::Preserved, Focus::None, false, M::Hidden, true, false},
      {"drawing (a late press): only a pass", M::Drawing, Focus::None, false, M::Drawing, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.build();
    // Preserve is switched on first because the Preserved row gets there by leaving drawing mode.
    w.set_preserve(true);
    overlay::toggle_drawing_mode(*w.app);
    if (c.mode == M::ClickThrough) overlay::toggle_penetration(*w.app);
    if (c.mode == M::Preserved) overlay::exit_drawing_mode(*w.app);
    w.settle();
    // Comes after the settling, when Esc is already held. The focus then changes without a pass,
    // so the press arrives while the key is still registered, as the assertion below confirms.
    put(w, c.mode, c.focus);
    auto& capture = w.app->state<capture::CaptureState>();
    ::scorvel::testing::set_capture(capture, 9, false);
    w.set_capture(c.capture);
    if (c.capture) {
      // Begun in click-through, the capture puts the overlay back in it.
      auto session = std::make_shared<capture::CaptureSession>();
      // The same number as given to the capture state above, so that session and state agree.
      session->generation = 9;
      session->overlay_geometry = capture::OverlayGeometry{{0, 0}, {1920, 1080}, M::ClickThrough};
      *lock_or_recover(capture.shared->session) = session;
    }
    // Drawing is excepted, since no pass holds Esc in that mode. That row is a press already on
    // its way when the key was given back.
    ASSERT_TRUE(w.fake.hotkeys.is_registered(escape_accelerator()) || c.mode == M::Drawing);
    // Emptied here so that the check after the press sees only the calls the press itself caused.
    w.neighbours.clear();

    on_escape_shortcut(*w.app, platform::KeyState::Released);  // ignored
    EXPECT_EQ(w.mode(), c.mode);
    on_escape_shortcut(*w.app, platform::KeyState::Pressed);
    w.settle();

    EXPECT_EQ(w.mode(), c.mode_after);
    EXPECT_TRUE(w.neighbours.empty()) << "Esc ends the capture itself, not through the overlay's way up";
    EXPECT_FALSE(capture.active()) << "a capture stays on";
    EXPECT_FALSE(*lock_or_recover(capture.shared->session)) << "the capture's session stays";
    if (c.focus == Focus::Pin) {
      EXPECT_FALSE(w.app->get_window("pin-3").has_value()) << "the focused pin stays open";
    }
    EXPECT_EQ(w.journalled("preserved layer dismissed"),
              c.dismissed ? std::vector<std::string>{"session {\"reason\":\"global-shortcut\",\"shortcut\":\"escape\"}"}
                          : std::vector<std::string>{});
    EXPECT_EQ(w.escape_held(), c.held_after);
  }
}

}  // namespace
}  // namespace scorvel::shortcuts
