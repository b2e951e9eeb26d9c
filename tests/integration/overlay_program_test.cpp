// The overlay on the private desktop, driven as a user drives it: global shortcuts pressed
// through XTest reach build/scorvel, which maps its overlay over the monitor under the pointer,
// keeps the pointer there, lets clicks through on demand and gives the screen back; a combination
// another X client holds is reported in the log and in save_shortcuts' reply.

#include <csignal>
#include <cstring>
#include <functional>

#include "lib/program_services.h"
#include "lib/run.h"
#include "manifest/identity.h"
#include "platform/linux/linux_platform.h"
#include "program_harness.h"
#include "x_desk.h"
#include "x_test_client.h"
#include "state/app_state.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace scorvel::overlay::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;

constexpr auto kStepDeadline = 20s;

// One X client of the test's own: keys and clicks through XTest, window queries, a key grab.
class TestClient : public XDesk {
 public:
  std::pair<int, int> pointer() {
    Window r, c;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display(), root(), &r, &c, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }

  struct Placed {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The program's mapped top-level window in the window manager's list, none when it has none.
  // A window the compositor draws fully transparent (the capture layer waiting unseen) is not on
  // the screen.
  std::optional<Placed> mapped_window_of(pid_t pid) {
    for (Window window : stacking()) {
      if (pid_of(window) != static_cast<unsigned long>(pid)) continue;
      if (unseen(window)) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display(), window, &attributes) || attributes.map_state != IsViewable) continue;
      Window child;
      Placed placed{window, 0, 0, attributes.width, attributes.height};
      XTranslateCoordinates(display(), window, root(), 0, 0, &placed.x, &placed.y, &child);
      return placed;
    }
    return std::nullopt;
  }

  // Holds `sym` with `modifiers` on the root window, with and without the lock keys.
  bool grab(KeySym sym, unsigned modifiers) {
    const KeyCode code = XKeysymToKeycode(display(), sym);
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
      XGrabKey(display(), code, modifiers | locks, root(), True, GrabModeAsync, GrabModeAsync);
    XSync(display(), False);
    return true;
  }

  // True once `window` got a button press (events waiting are read).
  bool clicked(Window window) {
    while (XPending(display())) {
      XEvent event;
      XNextEvent(display(), &event);
      if (event.type == ButtonPress && event.xbutton.window == window) clicked_ = true;
    }
    return clicked_;
  }

 private:
  bool clicked_ = false;
};

// Two RandR monitors side by side on the private screen for the time of a test, so that keeping
// the pointer on one of them can be seen.
class SplitScreen {
 public:
  explicit SplitScreen(Display* display) : display_(display) {
    add("SCORVEL-LEFT", 0, true);
    add("SCORVEL-RIGHT", 960, false);
  }
  ~SplitScreen() {
    for (Atom name : names_) XRRDeleteMonitor(display_, DefaultRootWindow(display_), name);
    XSync(display_, False);
  }

 private:
  void add(const char* name, int x, bool primary) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
    monitor->name = XInternAtom(display_, name, False);
    monitor->primary = primary;
    monitor->automatic = False;
    monitor->x = x;
    monitor->y = 0;
    monitor->width = 960;
    monitor->height = 1080;
    monitor->mwidth = 254;
    monitor->mheight = 286;
    XRRSetMonitor(display_, DefaultRootWindow(display_), monitor);
    XSync(display_, False);
    names_.push_back(monitor->name);
    XRRFreeMonitors(monitor);
  }
  Display* display_;
  std::vector<Atom> names_;
};

class OverlayProgram : public ProgramTest {
 protected:
  using Screen = ::scorvel::testing::x11::XTestClient;
  static constexpr int kFromX = 260, kToX = 640;

  // The points of row `y` between kFromX and kToX whose ink is not as wanted, leaving out the last
  // 24 px: a quick stroke's few points are smoothed short.
  std::vector<int> ink_along(Screen& screen, int y, bool want_ink) {
    using ::scorvel::testing::x11::Rgb;
    const Rgb pen_red{255, 0, 0};
    const auto grab = screen.grab(kFromX - 20, y - 20, kToX - kFromX + 40, 40);
    std::vector<int> wrong;
    for (int px = kFromX + 12; px <= kToX - 24; px += 4)
      if (grab.near(px, y, 3, [&](Rgb c) { return c.near(pen_red, 60); }) != want_ink) wrong.push_back(px);
    return wrong;
  }
  // A stroke along row `y`, drawn: its ink on the screen. What went wrong otherwise.
  std::string stroke_inks(Screen& screen, int y) {
    const std::size_t ended = journal_count("stroke end");
    screen.drag(kFromX, y, kToX, y);
    if (!eventually([&] { return journal_count("stroke end") > ended; }, kStepDeadline)) return "the stroke never ended";
    std::vector<int> missing;
    if (eventually([&] { return (missing = ink_along(screen, y, true)).empty(); }, kStepDeadline)) return "";
    return std::to_string(missing.size()) + " points without ink, the first at x=" + std::to_string(missing.front());
  }
};

TEST_F(OverlayProgram, ShortcutsDrawClickThroughComeBackWithEscAndHide) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  SplitScreen screen(x.display());
  // Another program holds Alt+S before the start.
  TestClient other;
  other.grab(XK_s, Mod1Mask);

  Program program = start_idle("overlay");
  ASSERT_TRUE(eventually([&] {
    const auto log = day_log();
    return log.find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();
  EXPECT_NE(day_log().find("Failed to register screenshot shortcut: "), std::string::npos) << day_log();
  EXPECT_NE(day_log().find("Registered toggle_drawing shortcut: Ctrl+Shift+A"), std::string::npos);

  const Window target = x.open_window(200, 300, 300, 200, 0xffffff, ButtonPressMask | StructureNotifyMask);
  ASSERT_TRUE(eventually([&] { return !x.stacking().empty() && x.stacking().back() == target; }, kStepDeadline));

  // Drawing: the overlay covers the whole left monitor, above everything.
  x.move_to(100, 100);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  std::optional<TestClient::Placed> overlay;
  ASSERT_TRUE(eventually([&] {
    overlay = x.mapped_window_of(program.pid());
    return overlay && day_log().find("Drawing mode activated") != std::string::npos;
  }, kStepDeadline)) << (overlay ? "mapped" : "not mapped") << "\n" << day_log();
  EXPECT_EQ(overlay->x, 0);
  EXPECT_EQ(overlay->y, 0);
  EXPECT_EQ(overlay->width, 960);
  EXPECT_EQ(overlay->height, 1081);  // a row beyond the screen: not taken for fullscreen
  EXPECT_TRUE(eventually([&] { return x.stacking().back() == overlay->window; }, kStepDeadline));
  // The pointer stays on the overlay's monitor.
  const auto pushed_right = [&] {
    x.move_to(100, 100);
    x.move_by(1500, 0);
    return x.pointer().first;
  };
  EXPECT_LT(pushed_right(), 960);

  // Click-through: the pointer is free and a click reaches the window below the overlay.
  x.keys({XK_Control_L, XK_Shift_L, XK_x});
  x.move_to(350, 400);
  ASSERT_TRUE(eventually([&] { return x.pointer_over(target); }, kStepDeadline)) << "the overlay still takes clicks";
  x.click();
  ASSERT_TRUE(eventually([&] { return x.clicked(target); }, kStepDeadline)) << "the click never reached the window below";
  EXPECT_TRUE(journal_has("toggle penetration requested", {{"reason", "global-shortcut"}}));
  // The pointer is freed as click-through begins; on a loaded machine that may show a moment
  // after the click went through.
  EXPECT_TRUE(eventually([&] { return pushed_right() >= 960; }, kStepDeadline));
  EXPECT_EQ(x.mapped_window_of(program.pid())->window, overlay->window);

  // Esc anywhere: drawing again, the pointer kept on the monitor again.
  x.keys({XK_Escape});
  EXPECT_TRUE(eventually([&] { return pushed_right() < 960; }, kStepDeadline));

  // A second toggle hides it and frees the pointer.
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  ASSERT_TRUE(eventually([&] { return !x.mapped_window_of(program.pid()); }, kStepDeadline)) << day_log();
  EXPECT_GE(pushed_right(), 960);

  program.expect_orderly_quit(10s);
}

// Drawing started with the shortcut, the overlay mapped and holding the keyboard.
std::optional<TestClient::Placed> draw_with_keyboard(TestClient& x, pid_t pid) {
  x.move_to(100, 100);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  std::optional<TestClient::Placed> overlay;
  const bool drawing = eventually([&] {
    overlay = x.mapped_window_of(pid);
    if (!overlay) return false;
    for (Window focus = x.input_focus(); focus != None && focus != PointerRoot;) {
      if (focus == overlay->window) return true;
      Window root = None, parent = None, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(x.display(), focus, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }, kStepDeadline);
  return drawing ? overlay : std::nullopt;
}

const nlohmann::json kDrawingToHidden{{"from", "drawing"}, {"to", "hidden"}};
const nlohmann::json kHiddenToDrawing{{"from", "hidden"}, {"to", "drawing"}};

// The window manager's close (Alt+F4 in openbox) in drawing mode is the user leaving drawing: the
// overlay goes and the program knows it, so the toggle pressed the moment the overlay has gone
// draws again, as after leaving with the toggle. Meanwhile the keyboard never rests with no
// window, when the server drops every key.
TEST_F(OverlayProgram, TheWindowManagersCloseLeavesDrawingAndTheToggleDrawsAgain) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("wm-close");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  ASSERT_TRUE(draw_with_keyboard(x, program.pid())) << "drawing never took the keyboard\n" << day_log();
  // The page has taken the change: it journals the way back too.
  ASSERT_TRUE(eventually([&] { return journal_count("overlay mode changed", kHiddenToDrawing) == 1; }, kStepDeadline))
      << journal_lines();

  bool keyboard_with_none = false;
  // Watched without a pause: the server may leave the keyboard with no window for a few ms only.
  const auto watch_until = [&](const std::function<bool()>& done) {
    const auto until = Clock::now() + kStepDeadline;
    while (!done() && Clock::now() < until) keyboard_with_none = keyboard_with_none || x.input_focus() == None;
    return done();
  };
  x.keys({XK_Alt_L, XK_F4});
  ASSERT_TRUE(watch_until([&] { return !x.mapped_window_of(program.pid()); })) << "the close did nothing";
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  ASSERT_TRUE(watch_until([&] { return x.mapped_window_of(program.pid()).has_value(); }))
      << "the toggle after the close showed nothing\n" << day_log();
  // The same way out through the toggle, and in again at once.
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  ASSERT_TRUE(watch_until([&] { return !x.mapped_window_of(program.pid()); })) << "the toggle did not leave";
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  EXPECT_TRUE(watch_until([&] { return x.mapped_window_of(program.pid()).has_value(); }))
      << "the toggle at once after leaving showed nothing\n" << day_log();
  EXPECT_FALSE(keyboard_with_none) << "the keyboard was with no window after the overlay went";
  // The close, then the toggle.
  EXPECT_TRUE(eventually([&] { return journal_count("overlay mode changed", kDrawingToHidden) == 2; }, kStepDeadline))
      << "the overlay went, but the program still draws\n" << journal_lines();

  program.expect_orderly_quit(10s);
}

// A desktop switch (openbox's Ctrl+Alt+Right) while drawing, over an xterm, takes the overlay
// along: its ink is on the screen of the new desktop, a Ctrl+Z typed as soon as it shows undoes
// and a stroke right after is drawn; the same switched back (Ctrl+Alt+Left), where the window
// manager first gives the keyboard to the xterm. The switches are the window manager's
// hand-overs, whose key grab takes the keyboard a moment before the desktop changes, not the user
// turning to another window: drawing never turns into click-through.
TEST_F(OverlayProgram, ADesktopSwitchAndBackWhileDrawingTakesTheOverlayAlongAndDrawingGoesOn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  Screen screen;
  ASSERT_NE(x.display(), nullptr);
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_EQ(x.current_desktop(), 0) << "an earlier check left another desktop current";
  const FirstDesktopAtEnd back(x);
  ::scorvel::testing::x11::BackgroundProgram xterm({"xterm", "-geometry", "80x24+200+250"});
  ASSERT_GT(xterm.pid(), 0) << "xterm is part of the private desktop's tools";
  ASSERT_TRUE(eventually([&] { return x.mapped_window_of(xterm.pid()).has_value(); }, kStepDeadline))
      << "the xterm never appeared";

  Program program = start_idle("desktops");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  const auto overlay = draw_with_keyboard(x, program.pid());
  ASSERT_TRUE(overlay) << "drawing never took the keyboard\n" << day_log();
  ASSERT_TRUE(eventually([&] { return journal_count("overlay mode changed", kHiddenToDrawing) == 1; }, kStepDeadline))
      << journal_lines();
  ASSERT_EQ(stroke_inks(screen, 400), "") << "before the switch\n" << journal_lines();

  // Each switch as a user makes it: the overlay and its ink show on the desktop switched to, and
  // the hand goes on at once: Ctrl+Z undoes the last stroke, and a new stroke is drawn.
  const auto switch_and_go_on = [&](KeySym arrow, long to, int undone_y, int stroke_y) {
    SCOPED_TRACE("to desktop " + std::to_string(to));
    x.keys({XK_Control_L, XK_Alt_L, arrow});
    ASSERT_TRUE(eventually([&] { return x.current_desktop() == to; }, kStepDeadline))
        << "the window manager did not switch; " << x.keyboard_report() << "\n" << day_log();
    // On the new desktop: the window manager has it there and shows it (until it has hidden the
    // old desktop's windows, the overlay still shows there a moment).
    ASSERT_TRUE(eventually([&] {
      return x.desktop_of(overlay->window) == to && screen.mapped_window_of(program.pid(), overlay->window).has_value();
    }, kStepDeadline))
        << "the overlay stayed behind";
    std::vector<int> wrong;
    ASSERT_TRUE(eventually([&] { return (wrong = ink_along(screen, undone_y, true)).empty(); }, kStepDeadline))
        << wrong.size() << " points without ink on the desktop switched to";
    const std::size_t undos = journal_count("undo");
    x.keys({XK_Control_L, XK_z});
    EXPECT_TRUE(eventually([&] { return journal_count("undo") > undos && (wrong = ink_along(screen, undone_y, false)).empty(); },
                           kStepDeadline))
        << "Ctrl+Z typed right after the switch left the ink: the key did not reach the overlay\n"
        << journal_lines() << day_log();
    EXPECT_EQ(stroke_inks(screen, stroke_y), "") << "a stroke right after the switch\n" << journal_lines() << day_log();
  };
  switch_and_go_on(XK_Right, 1, 400, 500);
  switch_and_go_on(XK_Left, 0, 500, 600);
  EXPECT_FALSE(journal_has("toggle penetration requested", {{"reason", "focus-loss"}})) << journal_lines();
  EXPECT_EQ(journal_count("overlay mode changed"), 1u) << journal_lines();
  program.expect_orderly_quit(10s);
}

// A capture begun in the middle of a stroke and cancelled with Esc is the program's own hand-over,
// not the user leaving. The capture shows at once, the button held or let go as it comes (the
// release then goes to the terminal beneath): the hand goes on over the terminal and the capture
// picks the terminal, so its shade falls on the window beside it. Once the button is up and Esc
// has ended the capture, the hand goes on at once (a new stroke is drawn, Ctrl+Z undoes it) and
// drawing never turns into click-through.
TEST_F(OverlayProgram, ACaptureBegunMidStrokeAndCancelledWithEscLeavesDrawingGoingOn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  using ::scorvel::testing::x11::Rgb;
  TestClient x;
  Screen screen;
  ASSERT_NE(x.display(), nullptr);
  ASSERT_NE(screen.display(), nullptr);
  // Its client area spans y 270-586: every stroke below lies on it.
  ::scorvel::testing::x11::BackgroundProgram xterm({"xterm", "-geometry", "80x24+200+250"});
  ASSERT_GT(xterm.pid(), 0) << "xterm is part of the private desktop's tools";
  ASSERT_TRUE(eventually([&] { return x.mapped_window_of(xterm.pid()).has_value(); }, kStepDeadline))
      << "the xterm never appeared";

  // A white window away from the strokes: the capture's shade shows on it.
  const Window probe_window = screen.open_window(1000, 700, 200, 200, 0xffffff);
  ASSERT_NE(probe_window, 0u);
  const auto probe_brightness = [&] {
    const auto p = screen.pixel(1100, 800);
    return p.r + p.g + p.b;
  };
  ASSERT_TRUE(eventually([&] { return probe_brightness() > 3 * 255 - 30; }, kStepDeadline)) << "the probe never showed";
  const auto shaded = [&] { return probe_brightness() < 3 * 255 - 60; };

  Program program = start_idle("capture-mid-stroke");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered screenshot shortcut") != std::string::npos; }))
      << day_log();
  const auto overlay = draw_with_keyboard(x, program.pid());
  ASSERT_TRUE(overlay) << "drawing never took the keyboard\n" << day_log();
  ASSERT_TRUE(eventually([&] { return journal_count("overlay mode changed", kHiddenToDrawing) == 1; }, kStepDeadline))
      << journal_lines();

  const Rgb pen_red{255, 0, 0};
  struct Round {
    int y;
    bool released_as_the_capture_comes;
  };
  for (const Round round : {Round{300, false}, Round{400, true}, Round{500, false}}) {
    SCOPED_TRACE("the capture at y=" + std::to_string(round.y) +
                 (round.released_as_the_capture_comes ? ", let go as it comes" : ", the button held"));
    const int y = round.y;
    const std::size_t painted = journal_count("capture frame painted");
    screen.move_to(kFromX, y);
    screen.button(1, true);
    for (int step = 1; step <= 10; ++step) {
      screen.move_to(kFromX + step * 8, y);
      std::this_thread::sleep_for(8ms);
    }
    // The stroke is under way as the hand sees it: its ink is on the screen.
    ASSERT_TRUE(eventually([&] {
      return screen.grab(kFromX, y - 10, 80, 20).near(kFromX + 40, y, 6, [&](Rgb c) { return c.near(pen_red, 60); });
    }, kStepDeadline)) << "the stroke before the capture never showed\n" << journal_lines();
    x.keys({XK_Alt_L, XK_s});
    if (round.released_as_the_capture_comes) screen.button(1, false);
    ASSERT_TRUE(eventually([&] { return journal_count("capture frame painted") > painted; }, kStepDeadline))
        << "Alt+S in the middle of a stroke started no capture\n" << journal_lines();
    // The hand goes on, still over the terminal.
    screen.move_to(kFromX + 10 * 8 + 6, y);
    ASSERT_TRUE(eventually(shaded, kStepDeadline))
        << "the capture did not pick the terminal under the pointer: the probe's brightness stayed "
        << probe_brightness() << "\n" << journal_lines();
    if (!round.released_as_the_capture_comes) screen.button(1, false);
    x.keys({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !shaded(); }, kStepDeadline)) << "Esc did not end the capture";
    ASSERT_EQ(stroke_inks(screen, y + 50), "") << "a stroke right after the capture\n" << journal_lines();
    const std::size_t undos = journal_count("undo");
    x.keys({XK_Control_L, XK_z});
    std::vector<int> inked;
    EXPECT_TRUE(eventually([&] { return journal_count("undo") > undos && (inked = ink_along(screen, y + 50, false)).empty(); },
                           kStepDeadline))
        << "Ctrl+Z after the capture left " << inked.size() << " points of the stroke drawn after it\n" << journal_lines();
  }
  EXPECT_FALSE(journal_has("toggle penetration requested", {{"reason", "focus-loss"}})) << journal_lines();
  program.expect_orderly_quit(10s);
}

// A stroke begun the moment the overlay is on the screen is drawn, whatever the page is still
// doing then (loading right after the launch, its layout settling, the window sized twice, the
// mode still on its way): each of a few sessions, the first right after the launch, toggled on and
// pressed at once, leaves the whole stroke on the screen. Between sessions the next toggle comes at
// once: leaving drawing leaves the keyboard where the shortcut still reaches the program.
TEST_F(OverlayProgram, AStrokePressedAsTheOverlayShowsIsDrawn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  using ::scorvel::testing::x11::Rgb;
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const Rgb white{255, 255, 255}, pen_red{255, 0, 0};
  screen.open_window(200, 200, 520, 420, 0xffffff);
  // A stroke across the backdrop (kFromX to kToX); its last 12 px are left out (the smoothed
  // stroke may end short).
  constexpr int kY = 400, kSteps = 48;
  const auto ink_along = [&](bool want_ink) {
    const auto grab = screen.grab(200, 200, 520, 420);
    std::vector<int> wrong;
    for (int px = kFromX; px <= kToX - 12; px += 4) {
      const bool inked = grab.near(px, kY, 3, [&](Rgb c) { return c.near(pen_red, 60); });
      const bool blank = !grab.near(px, kY, 3, [&](Rgb c) { return !c.near(white, 12); });
      if (want_ink ? !inked : !blank) wrong.push_back(px);
    }
    return wrong;
  };
  ASSERT_TRUE(eventually([&] { return ink_along(false).empty(); }, kStepDeadline)) << "the backdrop never showed";

  screen.move_to(kFromX, kY);
  Program program = start_idle("first-stroke");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  const auto strokes = [&] { return journal_count("stroke end"); };
  for (int session = 1; session <= 4; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    screen.move_to(kFromX, kY);
    const std::size_t before = strokes();
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    // Pressed the moment the server shows the overlay, as a quick hand does.
    const auto until = Clock::now() + kStepDeadline;
    while (screen.mapped_windows_of(program.pid()).empty() && Clock::now() < until) {
    }
    ASSERT_FALSE(screen.mapped_windows_of(program.pid()).empty()) << "the overlay never showed\n" << day_log();
    screen.button(1, true);
    for (int i = 1; i <= kSteps; ++i) {
      screen.move_to(kFromX + (kToX - kFromX) * i / kSteps, kY);
      std::this_thread::sleep_for(8ms);
    }
    screen.button(1, false);
    ASSERT_TRUE(eventually([&] { return strokes() > before; }, kStepDeadline)) << "the press was lost\n" << journal_lines();
    std::vector<int> missing;
    EXPECT_TRUE(eventually([&] { return (missing = ink_along(true)).empty(); }, kStepDeadline))
        << missing.size() << " points without ink, the first at x=" << (missing.empty() ? 0 : missing.front());
    // Leaving drawing clears it (keep drawings is off).
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    ASSERT_TRUE(eventually([&] { return screen.mapped_windows_of(program.pid()).empty(); }, kStepDeadline));
    ASSERT_TRUE(eventually([&] { return ink_along(false).empty(); }, kStepDeadline)) << "the ink stayed";
  }
  program.expect_orderly_quit(10s);
}

// A stroke begun the moment the page says it draws is drawn whole, from its first point, while the
// drawing kept at the last quit comes back at start (keep drawings on): the first session, right
// after the launch, holds its stroke until the kept drawing is back, which then lands under the
// stroke under way; two more sessions follow from the kept layer. The kept drawing (blue bars
// across the strokes' rows, and many small strokes elsewhere, so that bringing it back takes a
// while) stays under every stroke: each stroke's red lies over the bars it crosses.
TEST_F(OverlayProgram, AStrokeDrawnAsDrawingStartsOverTheDrawingKeptAtStartIsKeptWholeAboveIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  using ::scorvel::testing::x11::Rgb;
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const Rgb white{255, 255, 255}, blue{32, 80, 224};
  screen.open_window(200, 200, 520, 500, 0xffffff);
  constexpr int kBars[] = {330, 450, 570};
  constexpr int kRows[] = {330, 430, 530};
  const auto blue_line = [](double width, double x0, double y0, double x1, double y1) {
    return nlohmann::json{{"tool", "pen"}, {"color", "#2050E0"}, {"lineWidth", width}, {"pointerType", "mouse"},
                          {"points", {{{"x", x0}, {"y", y0}, {"pressure", 0.5}}, {{"x", x1}, {"y", y1}, {"pressure", 0.5}}}}};
  };
  nlohmann::json kept = nlohmann::json::array();
  for (int i = 0; i < 20000; ++i) {
    const double x = 900 + (i * 37) % 900, y = 40 + (i * 53) % 1000;
    kept.push_back(blue_line(3, x, y, x + 12, y + 6));
  }
  for (int bar : kBars) kept.push_back(blue_line(14, bar, 260, bar, 640));
  const auto snapshots = config_dir() / "snapshots";
  fs::create_directories(snapshots);
  ::scorvel::testing::write_file(config_dir() / "config.json",
                                 R"({"general":{"inkTaper":false,"preserveDrawings":true,"lineWidths":{"stroke":920}}})");
  ::scorvel::testing::write_file(snapshots / "snap-1700000000-20003.json", kept.dump());
  ::scorvel::testing::write_file(snapshots / "snap-1700000000-20003.png", "");
  ::scorvel::testing::write_file(snapshots / ".autosave", "1700000000");
  ASSERT_TRUE(eventually([&] { return screen.pixel(250, 250).near(white, 12); }, kStepDeadline)) << "the backdrop never showed";

  const auto blue_bars_show = [&] {
    const auto grab = screen.grab(200, 200, 520, 500);
    for (int bar : kBars)
      if (!grab.near(bar, 280, 2, [&](Rgb c) { return c.near(blue, 60); })) return false;
    return true;
  };
  screen.move_to(kFromX, kRows[0]);
  Program program = start_idle("kept-at-start");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE("session " + std::to_string(session + 1));
    const int y = kRows[session];
    screen.move_to(kFromX, y);
    const nlohmann::json entry = {{"from", session == 0 ? "hidden" : "preserved"}, {"to", "drawing"}};
    const std::size_t entries = journal_count("overlay mode changed", entry);
    const std::size_t ended = journal_count("stroke end");
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    // Pressed the moment the page has taken the change, as a quick hand does.
    const auto until = Clock::now() + kStepDeadline;
    while (journal_count("overlay mode changed", entry) == entries && Clock::now() < until) {
    }
    ASSERT_GT(journal_count("overlay mode changed", entry), entries) << "drawing never started\n" << journal_lines();
    ASSERT_FALSE(screen.mapped_windows_of(program.pid()).empty()) << "the page draws, the overlay is not shown\n" << journal_lines();
    screen.button(1, true);
    // The hand goes on until the kept drawing is back (the first session: it lands under the
    // stroke), then to the row's end.
    const auto restored = [&] { return journal_count("snapshot restored") > 0; };
    // Half the row, then to and fro in the middle while the kept drawing is on its way.
    for (int i = 1; i <= 48; ++i) {
      screen.move_to(kFromX + (kToX - kFromX) * i / 96, y);
      std::this_thread::sleep_for(8ms);
    }
    for (auto give_up = Clock::now() + kStepDeadline; !restored() && Clock::now() < give_up;) {
      screen.move_to(kFromX + (kToX - kFromX) / 2 + 2, y);
      std::this_thread::sleep_for(8ms);
      screen.move_to(kFromX + (kToX - kFromX) / 2, y);
      std::this_thread::sleep_for(8ms);
    }
    for (int i = 49; i <= 96; ++i) {
      screen.move_to(kFromX + (kToX - kFromX) * i / 96, y);
      std::this_thread::sleep_for(8ms);
    }
    screen.button(1, false);
    ASSERT_TRUE(eventually([&] { return journal_count("stroke end") > ended; }, kStepDeadline))
        << "the stroke never ended\n" << journal_lines();
    std::vector<int> missing;
    EXPECT_TRUE(eventually([&] { return blue_bars_show() && (missing = ink_along(screen, y, true)).empty(); }, kStepDeadline))
        << "kept drawing shown: " << blue_bars_show() << ", " << missing.size()
        << " points of the stroke without red on top, the first at x=" << (missing.empty() ? 0 : missing.front()) << "\n"
        << journal_lines();
    EXPECT_EQ(journal_count("stroke end"), ended + 1) << "one press, one stroke\n" << journal_lines();
    // Leaving keeps the layer (keep drawings is on).
    const std::size_t left = journal_count("overlay mode changed", {{"from", "drawing"}, {"to", "preserved"}});
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    ASSERT_TRUE(eventually([&] { return journal_count("overlay mode changed", {{"from", "drawing"}, {"to", "preserved"}}) > left; },
                           kStepDeadline));
  }
  // Every stroke is still there, above the kept drawing.
  for (int y : kRows) {
    std::vector<int> missing = ink_along(screen, y, true);
    EXPECT_TRUE(missing.empty()) << "row " << y << ": " << missing.size() << " points without red\n" << journal_lines();
  }
  EXPECT_EQ(journal_count("snapshot restored"), 1u) << journal_lines();
  program.expect_orderly_quit(10s);
}

// The overlay page hears that drawing started only once the overlay is on the screen: the
// window manager maps it some milliseconds after the program shows it (tens on a busy machine),
// and a press made as the page's journal says it draws went to the window beneath and drew
// nothing. Each of several sessions from hidden is pressed at once after that line and draws its
// whole stroke.
TEST_F(OverlayProgram, AStrokePressedAsThePageJournalsDrawingIsDrawn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  Program program = start_idle("journalled-entry");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  const nlohmann::json entered = {{"from", "hidden"}, {"to", "drawing"}}, left = {{"from", "drawing"}, {"to", "hidden"}};
  for (int session = 1; session <= 8; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    const int y = 300 + 60 * (session % 4);
    screen.move_to(kFromX, y);
    const std::size_t entries = journal_count("overlay mode changed", entered);
    const std::size_t ended = journal_count("stroke end");
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    const auto until = Clock::now() + kStepDeadline;
    while (journal_count("overlay mode changed", entered) == entries && Clock::now() < until) {
    }
    ASSERT_GT(journal_count("overlay mode changed", entered), entries) << "drawing never started\n" << journal_lines();
    screen.button(1, true);
    for (int i = 1; i <= 24; ++i) {
      screen.move_to(kFromX + (kToX - kFromX) * i / 24, y);
      std::this_thread::sleep_for(8ms);
    }
    screen.button(1, false);
    ASSERT_TRUE(eventually([&] { return journal_count("stroke end") > ended; }, kStepDeadline))
        << "the press was lost\n" << journal_lines();
    std::vector<int> missing;
    EXPECT_TRUE(eventually([&] { return (missing = ink_along(screen, y, true)).empty(); }, kStepDeadline))
        << missing.size() << " points without ink, the first at x=" << (missing.empty() ? 0 : missing.front());
    const std::size_t leaves = journal_count("overlay mode changed", left);
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    ASSERT_TRUE(eventually([&] { return journal_count("overlay mode changed", left) > leaves; }, kStepDeadline));
  }
  program.expect_orderly_quit(10s);
}

TEST(OverlaySettings, ACombinationAnotherClientHoldsIsReportedBySaveShortcuts) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  ::scorvel::testing::TempDir root("scorvel-overlay-settings");
  std::filesystem::create_directories(root / "runtime");
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("HOME", root.path().c_str(), 1);
  setenv("APPDATA", (root / "roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("NO_COLOR", "1", 1);
  TestClient other;
  other.grab(XK_s, Mod1Mask);

  platform::linux_backend::LinuxPlatform platform{std::string(manifest::kIdentifier),
                                                  std::string(manifest::kProductName)};
  std::FILE* console = std::tmpfile();
  std::optional<shell::Json> answer;
  lib::RunOptions options;
  options.platform = platform.view();
  options.arguments = {"scorvel"};
  options.log_console = console;
  options.services = lib::program_services();
  options.watch_parent = [&](shell::App& app) {
    shell::CommandCall call{.name = "save_shortcuts",
                            .args = {{"shortcuts", {{"toggleDrawing", "Ctrl+Alt+F7"}, {"clearDrawing", "Ctrl+Alt+F8"},
                                                    {"screenshot", "Alt+S"}}}},
                            .window_label = "overlay",
                            .reply = shell::Reply::to([&](bool ok, const shell::Json& value) {
                              answer = ok ? value : shell::Json("error: " + value.dump());
                            }),
                            .app = &app};
    app.post_to_ui([&app, call = std::move(call)]() mutable {
      app.dispatch(std::move(call), true);
      app.exit(0);
    });
  };
  EXPECT_EQ(lib::run(std::move(options)), 0);
  std::fclose(console);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->dump(), R"({"ok":true,"failed":["Screenshot: Alt+S"]})");
}

}  // namespace
}  // namespace scorvel::overlay::live
