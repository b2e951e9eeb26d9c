// Binding the configured shortcuts: what is registered, what is logged, and what a press does.

#include <gtest/gtest.h>

#include "overlay/modes.h"
#include "shortcuts/accelerator.h"
#include "shortcuts/global_shortcuts.h"
#include "support/log_capture.h"
#include "support/overlay_world.h"

namespace scorvel::shortcuts {
namespace {

using World = testing::OverlayWorld;
using platform::KeyState;

// The parse result is used unchecked, so pass only texts that parse.
platform::Accelerator accel(std::string_view text) { return *parse_accelerator(text); }

// Each row changes the configuration or the keys held elsewhere, registers once, and compares log
// lines and bindings in full, order included. The order decides conflicts: " shift+CONTROL+x" for
// pin_from_clipboard is the same accelerator as toggle_penetration's, which is bound earlier, so
// the later one fails and is logged. A failure does not stop the shortcuts after it, as the row
// with Alt+S held elsewhere shows.
TEST(Registration, Table) {
  struct Case {
    const char* what;
    std::function<void(config::Shortcuts&)> change;
    std::vector<platform::Accelerator> held_elsewhere;
    std::vector<std::string> lines;
    std::vector<std::string> registered;  // in registration order
  };
  // The second entry belongs to clear_drawing, hence five bindings against four log lines in the
  // first row.
  const std::vector<std::string> defaults = {"Ctrl+Shift+A", "Ctrl+Shift+C", "Ctrl+Shift+X", "Alt+S", "Alt+D"};
  const Case cases[] = {
      {"defaults: four lines, none for clear_drawing", {}, {},
       {"Registered toggle_drawing shortcut: Ctrl+Shift+A", "Registered toggle_penetration shortcut: Ctrl+Shift+X",
        "Registered screenshot shortcut: Alt+S", "Registered pin_from_clipboard shortcut: Alt+D"},
       defaults},
      {"empty text skipped silently", [](config::Shortcuts& s) { s.toggle_penetration = ""; }, {},
       {"Registered toggle_drawing shortcut: Ctrl+Shift+A", "Registered screenshot shortcut: Alt+S",
        "Registered pin_from_clipboard shortcut: Alt+D"},
       {"Ctrl+Shift+A", "Ctrl+Shift+C", "Alt+S", "Alt+D"}},
      {"unparsable text skipped silently", [](config::Shortcuts& s) { s.toggle_penetration = "Ctrl+"; }, {},
       {"Registered toggle_drawing shortcut: Ctrl+Shift+A", "Registered screenshot shortcut: Alt+S",
        "Registered pin_from_clipboard shortcut: Alt+D"},
       {"Ctrl+Shift+A", "Ctrl+Shift+C", "Alt+S", "Alt+D"}},
      {"an equal accelerator in other spelling: the earlier key wins",
       [](config::Shortcuts& s) { s.pin_from_clipboard = " shift+CONTROL+x"; }, {},
       {"Registered toggle_drawing shortcut: Ctrl+Shift+A", "Registered toggle_penetration shortcut: Ctrl+Shift+X",
        "Registered screenshot shortcut: Alt+S",
        "Failed to register pin_from_clipboard shortcut: Ctrl+Shift+X is already registered"},
       {"Ctrl+Shift+A", "Ctrl+Shift+C", "Ctrl+Shift+X", "Alt+S"}},
      {"held by another program", {}, {accel("Alt+S")},
       {"Registered toggle_drawing shortcut: Ctrl+Shift+A", "Registered toggle_penetration shortcut: Ctrl+Shift+X",
        "Failed to register screenshot shortcut: Alt+S is held by another program",
        "Registered pin_from_clipboard shortcut: Alt+D"},
       {"Ctrl+Shift+A", "Ctrl+Shift+C", "Ctrl+Shift+X", "Alt+D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.build();
    // Rows that keep the defaults leave change empty, and calling an empty std::function would
    // throw.
    if (c.change) c.change(lock_or_recover(w.state->config)->shortcuts);
    w.fake.hotkeys.held_elsewhere = c.held_elsewhere;
    // Info level, as the lines for success are compared along with the failures. It starts after
    // the build, so lines from there stay out.
    testing::LogCapture log(log::Level::Info);
    register_global_shortcuts(*w.app);
    EXPECT_EQ(log.messages(), c.lines);
    std::vector<std::string> registered;
    // Turned back into text, which gives one spelling per accelerator however the configuration
    // wrote it.
    for (const auto& entry : w.fake.hotkeys.table) registered.push_back(platform::accelerator_text(entry.accelerator));
    EXPECT_EQ(registered, c.registered);
  }
}

TEST(Registration, AgainReplacesEveryBindingAndBringsEscBackInPreservedMode) {
  World w;
  w.build();
  register_global_shortcuts(*w.app);
  w.set_preserve(true);
  // Reaches Preserved through the overlay's own functions, so that Esc is held by a real pass
  // before the shortcuts are bound again.
  overlay::toggle_drawing_mode(*w.app);
  overlay::exit_drawing_mode(*w.app);
  w.settle();
  ASSERT_TRUE(w.escape_held());
  lock_or_recover(w.state->config)->shortcuts.toggle_drawing = "Ctrl+Alt+Q";
  // Registering starts by clearing the table, and that drops Esc too, although it is not among the
  // configured shortcuts. Only the pass that runs in settle brings it back.
  register_global_shortcuts(*w.app);
  EXPECT_FALSE(w.escape_held());  // the pass has not run yet
  w.settle();
  EXPECT_TRUE(w.escape_held());
  // The old key has to go, or both the old and the new one would toggle drawing.
  EXPECT_FALSE(w.fake.hotkeys.is_registered(accel("Ctrl+Shift+A")));
  EXPECT_TRUE(w.fake.hotkeys.is_registered(accel("Ctrl+Alt+Q")));
  // Esc was held just before, so the empty table shows that this takes it down along with the
  // configured shortcuts.
  unregister_all_shortcuts(*w.app);
  EXPECT_TRUE(w.fake.hotkeys.table.empty());
}

TEST(Registration, PressesActOnceJournalAndReleasesDoNothing) {
  World w;
  w.build();
  register_global_shortcuts(*w.app);
  auto& keys = w.fake.hotkeys;
  // Two presses with no release between them count as one. If the repeat were acted on, the second
  // toggle would undo the first, and the journal would hold two lines where one is expected.
  keys.press(accel("Ctrl+Shift+A"), KeyState::Pressed);
  keys.press(accel("Ctrl+Shift+A"), KeyState::Pressed);  // held: the keyboard repeats
  w.settle();
  EXPECT_EQ(w.mode(), overlay::OverlayMode::Drawing);
  keys.press(accel("Ctrl+Shift+A"), KeyState::Released);
  w.settle();
  EXPECT_EQ(w.mode(), overlay::OverlayMode::Drawing);
  EXPECT_EQ(w.journalled("toggle drawing requested"),
            std::vector<std::string>{"session {\"reason\":\"global-shortcut\"}"});

  keys.tap(accel("Ctrl+Shift+X"));
  keys.tap(accel("Ctrl+Shift+C"));
  w.settle();
  // Ctrl+Shift+X took the overlay from Drawing to ClickThrough, and the clearing after it left
  // that mode alone.
  EXPECT_EQ(w.mode(), overlay::OverlayMode::ClickThrough);
  // Filed under "action", while the drawing toggle above goes under "session".
  EXPECT_EQ(w.journalled("toggle penetration requested"),
            std::vector<std::string>{"action {\"reason\":\"global-shortcut\"}"});
  EXPECT_EQ(w.journalled("canvas cleared"), std::vector<std::string>{"action {\"reason\":\"global-shortcut\"}"});
}

// Alt+S asks the capture (after 32 ms) and Alt+D the pins: neither writes a journal line of the
// shortcuts' own, and a request the capture refuses is logged.
TEST(Registration, ScreenshotAndPinShortcutsAskTheCaptureAndThePins) {
  World w;
  w.build();
  register_global_shortcuts(*w.app);
  testing::LogCapture log(log::Level::Warn);
  // With no pointer position the capture fails as soon as it looks for one, which brings out the
  // refusal without a real capture.
  w.fake.desktop.cursor.reset();  // the capture cannot find the monitor under the pointer
  w.fake.hotkeys.tap(accel("Alt+S"));
  w.fake.hotkeys.tap(accel("Alt+D"));
  // Has to carry the test past the 32 ms delay, or the request would not have been made when the
  // checks run.
  w.settle();
  // The request is journalled even though the capture then fails.
  EXPECT_EQ(w.journalled("screenshot requested"), std::vector<std::string>{"action {\"reason\":\"global-shortcut\"}"});
  EXPECT_EQ(log.count("Screenshot shortcut failed: Failed to read cursor position"), 1);
  EXPECT_TRUE(w.journalled("toggle drawing requested").empty());
}

// While the settings page records a combination, the program's own shortcuts let the keys through
// to it; every way the recording ends binds them again.
TEST(Recorder, TheShortcutsAreSuspendedWhileTheRecorderListensAndComeBackHoweverItEnds) {
  struct Case {
    const char* what;
    std::function<void(World&)> end;
  };
  // Only the first row sends the stop event. The other two take the keyboard or the window away
  // and start an Esc pass, so there the shortcuts must come back without the recorder saying that
  // it stopped.
  const Case cases[] = {
      {"the recorder stops", [](World& w) { w.app->emit(kShortcutRecorderEvent, false); }},
      {"the settings window loses the keyboard",
       [](World& w) {
         w.fake.host.drive_focus(w.window("settings").id, false);
         overlay::start_escape_sync(*w.app);
       }},
      {"the settings window closes",
       [](World& w) {
         (void)w.app->get_window("settings")->destroy();
         overlay::start_escape_sync(*w.app);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.build();
    register_global_shortcuts(*w.app);
    // Sets up the reaction to the recorder event, so it has to come before the first emit.
    suspend_shortcuts_while_recording(*w.app);
    ASSERT_TRUE(w.app->create_window({.label = "settings"}));
    (void)w.app->get_window("settings")->show();
    // The settings window must have the keyboard before recording starts, as losing it is one of
    // the ways a recording ends.
    w.fake.host.drive_focus(w.window("settings").id, true);
    w.settle();

    w.app->emit(kShortcutRecorderEvent, true);
    w.settle();
    // The bindings are removed and not just ignored; a key that stayed registered would not get
    // through to the page.
    EXPECT_TRUE(w.fake.hotkeys.table.empty());
    w.fake.hotkeys.tap(accel("Ctrl+Shift+A"));  // reaches the recorder, not the overlay
    w.settle();
    EXPECT_EQ(w.mode(), overlay::OverlayMode::Hidden);

    c.end(w);
    w.settle();
    // The five defaults again. Esc is not among them, because the overlay is still hidden.
    EXPECT_EQ(w.fake.hotkeys.table.size(), 5u);
    // The size alone does not show that the bindings work, so a real tap has to change the mode.
    w.fake.hotkeys.tap(accel("Ctrl+Shift+A"));
    w.settle();
    EXPECT_EQ(w.mode(), overlay::OverlayMode::Drawing);
  }
}

}  // namespace
}  // namespace scorvel::shortcuts
