// The floating toolbar and window following with build/scorvel on the private desktop, driven as
// a user drives them: the toggle-drawing shortcut shows the pinned toolbar inside the monitor,
// above the overlay; its follow button and a click on an xterm put the overlay on the xterm, which
// it follows when xdotool moves it, until the xterm is closed.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "program_harness.h"
#include "x_test_client.h"

#include <X11/keysym.h>

extern char** environ;

namespace scorvel::toolbar::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;

constexpr auto kStepDeadline = 30s;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

// The user at the desktop, and the windows' places.
class Desk : public XDesk {
 public:
  void click_at(int x, int y) {
    move_to(x, y);
    click();
  }
  // Mapped managed windows of the process on the screen (none waiting unseen), bottom to top.
  std::vector<Window> mapped_of(pid_t pid) {
    std::vector<Window> out;
    for (Window window : stacking()) {
      if (pid_of(window) != static_cast<unsigned long>(pid) || unseen(window)) continue;
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display(), window, &attributes) && attributes.map_state == IsViewable)
        out.push_back(window);
    }
    return out;
  }
  // The client area on the screen.
  std::optional<Rect> client_rect(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display(), window, &attributes)) return std::nullopt;
    Window child;
    Rect r{0, 0, attributes.width, attributes.height};
    XTranslateCoordinates(display(), window, root(), 0, 0, &r.x, &r.y, &child);
    return r;
  }
  // The outer rectangle, the window manager's frame included.
  std::optional<Rect> outer_rect(Window window) {
    auto r = client_rect(window);
    auto frame = property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (!r || frame.size() != 4) return r;
    return Rect{r->x - int(frame[0]), r->y - int(frame[2]), r->width + int(frame[0] + frame[1]),
                r->height + int(frame[2] + frame[3])};
  }
  // The top-level window that takes a click at (x, y).
  Window top_at(int x, int y) {
    Window child = 0;
    int cx, cy;
    XTranslateCoordinates(display(), root(), root(), x, y, &cx, &cy, &child);
    return child;
  }
  // Mapped tooltip windows (override-redirect, of the tooltip type), where they stand.
  std::vector<Rect> tooltips() {
    std::vector<Rect> out;
    Window root_return, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display(), root(), &root_return, &parent, &children, &n)) return out;
    const long tooltip = static_cast<long>(XInternAtom(display(), "_NET_WM_WINDOW_TYPE_TOOLTIP", False));
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display(), children[i], &a) || !a.override_redirect || a.map_state != IsViewable) continue;
      const auto types = property(children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM, 8);
      if (std::find(types.begin(), types.end(), tooltip) != types.end()) out.push_back({a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
    return out;
  }
  Window frame_of(Window window) {
    for (;;) {
      Window r, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(display(), window, &r, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == r) return window;
      window = parent;
    }
  }
};

class Xterm : public ::scorvel::testing::x11::BackgroundProgram {
 public:
  explicit Xterm(const std::string& geometry) : BackgroundProgram({"xterm", "-geometry", geometry}) {}
};

class ToolbarFollowProgram : public ProgramTest {
 protected:
  // The xterm's window once it is mapped; 0 when it never appears.
  static Window window_of(Desk& x, const Xterm& xterm) {
    Window term = 0;
    (void)eventually([&] {
      auto mapped = x.mapped_of(xterm.pid());
      term = mapped.empty() ? 0 : mapped.back();
      return term != 0;
    }, kStepDeadline);
    return term;
  }
  // Started with its toolbar always shown, and drawing started with the shortcut once it is
  // registered.
  Program start_drawing_with_toolbar(Desk& x, const std::string& name) {
    fs::create_directories(config_dir());
    std::ofstream(config_dir() / "config.json") << R"({"configVersion":2,"general":{"toolbarVisibility":"always"}})";
    Program program = start_idle(name);
    EXPECT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
        << day_log();
    x.move_to(100, 100);
    x.keys({XK_Control_L, XK_Shift_L, XK_a});
    return program;
  }
};

TEST_F(ToolbarFollowProgram, PinnedToolbarInsideTheMonitorAndTheOverlayFollowsAPickedXterm) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Desk x;
  ASSERT_NE(x.display(), nullptr);
  fs::create_directories(config_dir());
  std::ofstream(config_dir() / "config.json") << R"({"configVersion":2,"general":{"toolbarVisibility":"always"}})";

  Xterm xterm("60x15+300+420");
  ASSERT_GT(xterm.pid(), 0) << "xterm is part of the private desktop's tools";
  const Window term = window_of(x, xterm);
  ASSERT_NE(term, 0u) << "the xterm never appeared";

  Program program = start_idle("toolbar");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered toggle_drawing shortcut: Ctrl+Shift+A") != std::string::npos;
  })) << day_log();

  // Drawing: the pinned toolbar appears inside the monitor, above the overlay.
  x.move_to(100, 100);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  Window overlay = 0, toolbar = 0;
  ASSERT_TRUE(eventually([&] {
    auto mapped = x.mapped_of(program.pid());
    if (mapped.size() != 2) return false;
    for (Window w : mapped) (x.client_rect(w)->width == 320 ? toolbar : overlay) = w;
    return toolbar && overlay && day_log().find("Drawing mode activated") != std::string::npos;
  }, kStepDeadline)) << day_log();
  // The toolbar is raised above the overlay once both are shown; the raise may land a moment later.
  EXPECT_TRUE(eventually([&] {
    const auto stack = x.mapped_of(program.pid());
    return !stack.empty() && stack.back() == toolbar;
  }, kStepDeadline))
      << "the toolbar is above the overlay";
  // The page sizes its window to the panel it measured.
  std::optional<Rect> bar;
  ASSERT_TRUE(eventually([&] {
    bar = x.client_rect(toolbar);
    return bar && bar->height != 234;
  }, kStepDeadline)) << "the toolbar page never sized its window";
  EXPECT_GE(bar->x, 8);
  EXPECT_GE(bar->y, 8);
  EXPECT_LE(bar->x + bar->width, 1920 - 8);
  EXPECT_LE(bar->y + bar->height, 1080 - 8);

  // A stroke away from the toolbar: the window manager raises the overlay over it on the press
  // (before the press reaches the page), and the page raises the toolbar back once the press's ink
  // is on the screen.
  const std::size_t ended = journal_count("stroke end");
  x.move_to(bar->x > 960 ? 300 : 1500, 900);
  x.button(1, true);
  x.move_by(40, 10);
  x.button(1, false);
  ASSERT_TRUE(eventually([&] { return journal_count("stroke end") > ended; }, kStepDeadline)) << "the stroke never ended\n" << day_log();
  EXPECT_TRUE(eventually([&] {
    const auto stack = x.mapped_of(program.pid());
    return !stack.empty() && stack.back() == toolbar;
  }, kStepDeadline))
      << "after a stroke the toolbar is not above the overlay";

  // The follow button, then a click on the xterm once the overlay lets clicks through.
  const auto before = x.outer_rect(term);
  ASSERT_TRUE(before);
  const int tx = before->x + before->width / 2, ty = before->y + before->height / 2;
  const Window term_frame = x.frame_of(term);
  x.click_at(bar->x + 8 + 8 * 31 + 14, bar->y + 6 + 10 + 14);
  ASSERT_TRUE(eventually([&] { return x.top_at(tx, ty) == term_frame; }, kStepDeadline))
      << "the overlay never let the pick's click through\n" << day_log();
  // One click, once the pick watches clicks (a click before then only reaches the xterm).
  ASSERT_TRUE(eventually([&] { return day_log().find("follow pickup armed") != std::string::npos; }, kStepDeadline))
      << day_log();
  x.click_at(tx, ty);
  ASSERT_TRUE(eventually([&] { return day_log().find("follow locked") != std::string::npos; }, kStepDeadline))
      << day_log();
  std::optional<Rect> seen;
  EXPECT_TRUE(eventually([&] { return (seen = x.client_rect(overlay)) == before; }, kStepDeadline))
      << "overlay " << (seen ? *seen : Rect{}) << ", xterm " << *before;

  // xdotool moves the xterm: the overlay goes with it.
  const std::string move = "xdotool windowmove " + std::to_string(term) + " 700 150";
  ASSERT_EQ(std::system(move.c_str()), 0);
  std::optional<Rect> moved;
  ASSERT_TRUE(eventually([&] {
    moved = x.outer_rect(term);
    return moved && moved->x != before->x && x.client_rect(overlay) == moved;
  }, kStepDeadline)) << "overlay " << x.client_rect(overlay).value_or(Rect{}) << ", xterm " << moved.value_or(Rect{});

  // Closing the xterm ends the follow, and the overlay covers its monitor again: drawing works
  // everywhere, not only where the xterm was.
  xterm.stop();
  EXPECT_TRUE(eventually([&] {
    return day_log().find("follow target lost (destroyed/minimized/hidden)") != std::string::npos;
  }, kStepDeadline)) << day_log();
  EXPECT_TRUE(eventually([&] { return (seen = x.client_rect(overlay)) == Rect{0, 0, 1920, 1081}; }, kStepDeadline))
      << "overlay " << seen.value_or(Rect{});

  program.expect_orderly_quit(10s);
}

// The program's toolbar window (320 wide) and overlay once drawing shows both, the toolbar sized
// by its page.
struct Shown {
  Window overlay = 0, toolbar = 0;
  Rect bar;
};
// Whether the panel is on the screen in `bar`, not only its window: most of a grid of points over
// it differ from the screen just left of it (a window whose page has not painted yet shows what
// lies beneath, and is not there for a user to press).
bool panel_painted(Desk& x, const Rect& bar) {
  const unsigned long beside = x.root_pixel(std::max(bar.x - 12, 0), bar.y + bar.height / 2);
  int differing = 0, points = 0;
  for (int row = 1; row < 8; ++row)
    for (int column = 1; column < 16; ++column, ++points)
      differing += x.root_pixel(bar.x + bar.width * column / 16, bar.y + bar.height * row / 8) != beside;
  return differing * 2 > points;
}

std::optional<Shown> shown_with_toolbar(Desk& x, pid_t pid) {
  Shown shown;
  const bool found = eventually([&] {
    shown = {};
    for (Window w : x.mapped_of(pid)) (x.client_rect(w)->width == 320 ? shown.toolbar : shown.overlay) = w;
    if (!shown.toolbar || !shown.overlay) return false;
    const auto bar = x.client_rect(shown.toolbar);
    if (!bar || bar->height == 234 || !panel_painted(x, *bar)) return false;
    shown.bar = *bar;
    return true;
  }, kStepDeadline);
  if (!found) return std::nullopt;
  return shown;
}

bool toolbar_hidden(Desk& x, pid_t pid) {
  return eventually([&] {
    for (Window w : x.mapped_of(pid))
      if (x.client_rect(w)->width == 320) return false;
    return true;
  }, kStepDeadline);
}

// Following a window moves only the ink drawn on it while it was followed. A stroke over a terminal
// and one over a second window, that window followed and drawn on at once (as a hand does, right
// after the pick's click), the window moved by (-100, +130), following stopped: on the screen the
// first two strokes are where they were drawn, and the third went with the window.
TEST_F(ToolbarFollowProgram, StoppingFollowingLeavesInkDrawnElsewhereWhereItWasDrawn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Desk x;
  ::scorvel::testing::x11::XTestClient screen;
  ASSERT_NE(x.display(), nullptr);
  ASSERT_NE(screen.display(), nullptr);
  using ::scorvel::testing::x11::Rgb;
  const Rgb pen_red{255, 0, 0};

  Xterm xterm("50x10+100+650");
  ASSERT_GT(xterm.pid(), 0) << "xterm is part of the private desktop's tools";
  const Window term = window_of(x, xterm);
  ASSERT_NE(term, 0u) << "the xterm never appeared";
  const Window other = x.open_window(900, 200, 600, 400, 0xffffff);
  const auto term_at = x.client_rect(term);
  const auto other_at = x.client_rect(other);
  ASSERT_TRUE(term_at && other_at);

  Program program = start_drawing_with_toolbar(x, "follow-ink");
  const auto shown = shown_with_toolbar(x, program.pid());
  ASSERT_TRUE(shown) << day_log();
  const Rect bar = shown->bar;

  // Strokes along a row, given by their left end; none under the toolbar.
  struct Row {
    int x, y;
  };
  constexpr int kLength = 220;
  const Row on_terminal{term_at->x + 30, term_at->y + term_at->height / 2};
  const Row on_window_before{other_at->x + 60, other_at->y + 60};
  const Row on_window_while{other_at->x + 60, other_at->y + 160};
  for (const Row& row : {on_terminal, on_window_before, on_window_while})
    ASSERT_FALSE(row.x < bar.x + bar.width && row.x + kLength > bar.x && row.y > bar.y && row.y < bar.y + bar.height)
        << "a stroke at " << row.x << "," << row.y << " would be under the toolbar at " << bar;
  // Points along the row (its last 24 px left out: a quick stroke's few points are smoothed short)
  // that are not as wanted: inked, or free of ink.
  const auto wrong_along = [&](Row row, bool want_ink) {
    const auto grab = screen.grab(row.x - 10, row.y - 10, kLength + 20, 20);
    std::vector<int> wrong;
    for (int px = row.x + 12; px <= row.x + kLength - 24; px += 4)
      if (grab.near(px, row.y, 3, [&](Rgb c) { return c.near(pen_red, 60); }) != want_ink) wrong.push_back(px);
    return wrong;
  };
  const auto stroke = [&](Row row) {
    const std::size_t ended = journal_count("stroke end");
    screen.drag(row.x, row.y, row.x + kLength, row.y);
    return eventually([&] { return journal_count("stroke end") > ended; }, kStepDeadline);
  };
  // The follow button, once the toolbar is back above the overlay (the window manager raises the
  // overlay over it on a press, and the page raises it again after the press's first ink).
  const auto follow_button = [&] {
    const bool on_top = eventually([&] {
      const auto stack = x.mapped_of(program.pid());
      return !stack.empty() && stack.back() == shown->toolbar;
    }, kStepDeadline);
    x.click_at(bar.x + 8 + 8 * 31 + 14, bar.y + 6 + 10 + 14);
    return on_top;
  };

  ASSERT_TRUE(stroke(on_terminal)) << "the stroke over the terminal never ended\n" << journal_lines();
  ASSERT_TRUE(stroke(on_window_before)) << "the stroke over the window never ended\n" << journal_lines();

  // The pick: the follow button, then a click on the window once the pick watches clicks.
  const int pick_x = other_at->x + 450, pick_y = other_at->y + 300;
  ASSERT_TRUE(follow_button()) << "after a stroke the toolbar is not above the overlay";
  ASSERT_TRUE(eventually([&] { return x.top_at(pick_x, pick_y) == x.frame_of(other); }, kStepDeadline))
      << "the overlay never let the pick's click through\n" << journal_lines() << day_log();
  ASSERT_TRUE(eventually([&] { return day_log().find("follow pickup armed") != std::string::npos; }, kStepDeadline))
      << day_log();
  x.click_at(pick_x, pick_y);
  ASSERT_TRUE(eventually([&] { return day_log().find("follow locked") != std::string::npos; }, kStepDeadline))
      << day_log();
  // Drawn on the window at once.
  ASSERT_TRUE(stroke(on_window_while)) << "the stroke drawn right after the pick never reached the drawing\n"
                                       << journal_lines() << day_log();

  // The window moves by (-100, +130); the overlay goes with it.
  const auto outer = x.outer_rect(other);
  ASSERT_TRUE(outer);
  const std::string move = "xdotool windowmove " + std::to_string(other) + " " + std::to_string(outer->x - 100) + " " +
                           std::to_string(outer->y + 130);
  ASSERT_EQ(std::system(move.c_str()), 0);
  std::optional<Rect> moved;
  ASSERT_TRUE(eventually([&] {
    moved = x.client_rect(other);
    return moved && moved->x == other_at->x - 100 && moved->y == other_at->y + 130 &&
           x.client_rect(shown->overlay) == x.outer_rect(other);
  }, kStepDeadline)) << "window " << moved.value_or(Rect{}) << ", overlay "
                     << x.client_rect(shown->overlay).value_or(Rect{});

  // Following stops; the overlay covers the monitor again.
  ASSERT_TRUE(follow_button()) << "after a stroke the toolbar is not above the overlay";
  ASSERT_TRUE(eventually([&] { return day_log().find("follow stopped") != std::string::npos; }, kStepDeadline))
      << day_log();
  ASSERT_TRUE(eventually([&] { return x.client_rect(shown->overlay) == Rect{0, 0, 1920, 1081}; }, kStepDeadline))
      << "overlay " << x.client_rect(shown->overlay).value_or(Rect{});

  const auto shifted = [](Row row) { return Row{row.x - 100, row.y + 130}; };
  const struct {
    const char* what;
    Row row;
    bool inked;
  } places[] = {
      {"the stroke over the terminal where it was drawn", on_terminal, true},
      {"the stroke over the window before the lock where it was drawn", on_window_before, true},
      {"the place the window's move would have taken that stroke to", shifted(on_window_before), false},
      {"the stroke drawn while following, moved with the window", shifted(on_window_while), true},
      {"the place it was drawn at before the window moved", on_window_while, false},
  };
  for (const auto& place : places) {
    std::vector<int> wrong;
    EXPECT_TRUE(eventually([&] { return (wrong = wrong_along(place.row, place.inked)).empty(); }, kStepDeadline))
        << place.what << ": " << wrong.size() << " points " << (place.inked ? "without" : "with") << " ink, the first at x="
        << (wrong.empty() ? 0 : wrong.front()) << ", y=" << place.row.y;
  }
  program.expect_orderly_quit(10s);
}

// The pinned toolbar follows its grip at a hand's pace (20 px every 30 ms), the grip staying under
// the pointer, and comes back where it was left: when drawing starts again and after a restart.
TEST_F(ToolbarFollowProgram, ThePinnedToolbarGoesWhereItsGripIsDraggedAndStaysThere) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Desk x;
  ASSERT_NE(x.display(), nullptr);
  fs::create_directories(config_dir());
  std::ofstream(config_dir() / "config.json") << R"({"configVersion":2,"general":{"toolbarVisibility":"always"}})";
  const auto draw = [&] { x.keys({XK_Control_L, XK_Shift_L, XK_a}); };
  const auto registered = [&] {
    const std::string log = day_log();
    const auto at = log.rfind("Registered toggle_drawing shortcut");
    return at != std::string::npos && at > log.rfind("Starting Scorvel");
  };

  std::optional<Rect> left;
  {
    Program program = start_idle("toolbar-drag");
    ASSERT_TRUE(eventually(registered)) << day_log();
    x.move_to(100, 100);
    draw();
    auto shown = shown_with_toolbar(x, program.pid());
    ASSERT_TRUE(shown) << day_log();
    const Rect bar = shown->bar;

    constexpr int kSteps = 20, kDx = -20, kDy = 15;
    x.move_to(bar.x + 160, bar.y + 10);
    x.button(1, true);
    for (int i = 0; i < kSteps; ++i) {
      x.move_by(kDx, kDy);
      std::this_thread::sleep_for(30ms);
    }
    x.button(1, false);
    const Rect expected{bar.x + kSteps * kDx, bar.y + kSteps * kDy, bar.width, bar.height};
    EXPECT_TRUE(eventually([&] { return (left = x.client_rect(shown->toolbar)) == expected; }, kStepDeadline))
        << "toolbar at " << left.value_or(Rect{}) << ", the grip was dragged to put it at " << expected;

    // Drawing ends and starts again: the toolbar is where it was left.
    draw();
    ASSERT_TRUE(toolbar_hidden(x, program.pid()));
    draw();
    shown = shown_with_toolbar(x, program.pid());
    ASSERT_TRUE(shown) << day_log();
    EXPECT_EQ(shown->bar, *left);
    program.expect_orderly_quit(20s);
  }

  // A restart: the toolbar comes back where it was left.
  Program program = start_idle("toolbar-again");
  ASSERT_TRUE(eventually(registered)) << day_log();
  x.move_to(100, 100);
  draw();
  const auto shown = shown_with_toolbar(x, program.pid());
  ASSERT_TRUE(shown) << day_log();
  std::optional<Rect> restored;
  EXPECT_TRUE(eventually([&] { return (restored = x.client_rect(shown->toolbar)) == *left; }, kStepDeadline))
      << "after a restart at " << restored.value_or(Rect{}) << ", left at " << *left;
  program.expect_orderly_quit(20s);
}

// Space opens the pop-up toolbar centred on the pointer, and the pop-up follows its grip at a
// hand's pace.
TEST_F(ToolbarFollowProgram, SpaceOpensThePopUpAtThePointerAndItsGripDragsIt) {
  const auto popup_journal = [&] {
    std::string text;
    for (const auto& event : place_.journal()) {
      const std::string message = event.value("message", "");
      if (message.starts_with("toolbar popup")) text += message + " " + event.value("detail", nlohmann::json()).dump() + "\n";
    }
    return text;
  };
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Desk x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("popup");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  x.move_to(700, 800);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  ASSERT_TRUE(eventually([&] {
    for (Window w : x.mapped_of(program.pid()))
      if (x.input_focus() == w || x.frame_of(x.input_focus()) == x.frame_of(w)) return true;
    return false;
  }, kStepDeadline)) << "the overlay never took the keyboard";
  // And the page has taken the change, so it listens for Space.
  ASSERT_TRUE(eventually([&] { return journal_has("overlay mode changed", {{"from", "hidden"}, {"to", "drawing"}}); },
                         kStepDeadline)) << day_log();

  x.move_to(900, 600);
  ASSERT_TRUE(eventually([&] { return x.pointer_at(900, 600); }, kStepDeadline));
  x.keys({XK_space});
  const auto shown = shown_with_toolbar(x, program.pid());
  ASSERT_TRUE(shown) << "Space opened no pop-up\n" << day_log();
  std::optional<Rect> bar;
  ASSERT_TRUE(eventually([&] {
    bar = x.client_rect(shown->toolbar);
    return bar && std::abs(bar->x + bar->width / 2 - 900) <= 2 && bar->y + 40 <= 600 && 600 <= bar->y + bar->height - 40;
  }, kStepDeadline)) << "pop-up at " << bar.value_or(Rect{}) << "\n" << popup_journal();

  // The pop-up follows its grip at a hand's pace (20 px every 30 ms), the grip under the pointer.
  x.move_to(bar->x + 160, bar->y + 10);
  x.button(1, true);
  for (int i = 0; i < 20; ++i) {
    x.move_by(-20, -15);
    std::this_thread::sleep_for(30ms);
  }
  x.button(1, false);
  const Rect expected{bar->x - 400, bar->y - 300, bar->width, bar->height};
  std::optional<Rect> now;
  EXPECT_TRUE(eventually([&] {
    now = x.client_rect(shown->toolbar);
    return now && now->x == expected.x && now->y == expected.y;
  }, kStepDeadline)) << "pop-up at " << now.value_or(Rect{}) << ", the grip was dragged to put it at " << expected << "\n" << popup_journal() << day_log();
  program.expect_orderly_quit(20s);
}

// The pointer goes along the toolbar's rows of buttons at a hand's pace and rests on each: every
// button shows a tooltip of its own, not only every second one (the one before stayed, or none).
TEST_F(ToolbarFollowProgram, EveryButtonOfARowShowsItsTooltip) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Desk x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_drawing_with_toolbar(x, "tooltips");
  const auto shown = shown_with_toolbar(x, program.pid());
  ASSERT_TRUE(shown) << day_log();
  const Rect bar = shown->bar;

  // The rows: 28-pixel buttons 3 pixels apart, nine to a row, below the 10-pixel grip inside the
  // 6-by-8 padding. The pointer goes along each row and rests on each button; the tooltip it
  // shows is a new one (the toolkit shows one window, moved and resized for each text).
  std::vector<int> without;
  std::optional<Rect> last;
  for (int i = 0; i < 12; ++i) {
    const int y = bar.y + 6 + 10 + 14 + (i / 9) * 31;
    const int centre = bar.x + 8 + (i % 9) * 31 + 14;
    int at = i % 9 == 0 ? centre - 20 : centre - 31;
    for (; at < centre; at = std::min(centre, at + 4)) {
      x.move_to(at, y);
      std::this_thread::sleep_for(15ms);
    }
    x.move_to(centre, y);
    std::optional<Rect> seen;
    const bool tip = eventually([&] {
      for (const Rect& t : x.tooltips())
        if (!last || t != *last) seen = t;
      return seen.has_value();
    }, 5s);
    if (tip) last = seen;
    else without.push_back(i);
  }
  EXPECT_TRUE(without.empty()) << "no tooltip of its own under " << without.size() << " of the 12 buttons, the first the "
                               << (without.empty() ? 0 : without[0] + 1) << ". one";
  program.expect_orderly_quit(20s);
}

// Drags of the pinned toolbar's grip at the speeds and in the directions a hand drags (13 to 20
// pixels every 30 ms, short and long): after each the panel is where the grip was taken, under
// the pointer.
TEST_F(ToolbarFollowProgram, EveryGripDragAtAHandsPaceEndsWithThePanelUnderThePointer) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Desk x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_drawing_with_toolbar(x, "grip-drags");
  const auto shown = shown_with_toolbar(x, program.pid());
  ASSERT_TRUE(shown) << day_log();

  struct Drag {
    int dx, dy, steps;
  };
  const Drag drags[] = {{-13, 0, 12}, {13, 0, 12}, {0, 13, 10}, {0, -13, 10}, {-20, 20, 6},
                        {20, -20, 6}, {-16, 14, 3}, {16, -14, 3}, {-14, 18, 2}};
  const int screen_w = DisplayWidth(x.display(), DefaultScreen(x.display()));
  const int screen_h = DisplayHeight(x.display(), DefaultScreen(x.display()));
  // The toolbar keeps this far inside the monitor.
  constexpr int kMargin = 8;
  const auto fits = [&](int at, int size, int screen) { return at >= kMargin && at + size <= screen - kMargin; };
  std::vector<std::string> short_of;
  for (Drag d : drags) {
    std::optional<Rect> bar = x.client_rect(shown->toolbar);
    ASSERT_TRUE(bar);
    // Each drag starts from where the panel stands and goes the way that keeps it on the screen,
    // so a drag that fell short does not send the next one against an edge.
    if (!fits(bar->x + d.steps * d.dx, bar->width, screen_w)) d.dx = -d.dx;
    if (!fits(bar->y + d.steps * d.dy, bar->height, screen_h)) d.dy = -d.dy;
    const int press_x = bar->x + 160, press_y = bar->y + 10;
    x.move_to(press_x, press_y);
    const Window under = x.top_at(press_x, press_y);
    x.button(1, true);
    for (int i = 0; i < d.steps; ++i) {
      x.move_by(d.dx, d.dy);
      std::this_thread::sleep_for(30ms);
    }
    x.button(1, false);
    const Rect expected{bar->x + d.steps * d.dx, bar->y + d.steps * d.dy, bar->width, bar->height};
    std::optional<Rect> now;
    if (!eventually([&] { return (now = x.client_rect(shown->toolbar)) && now->x == expected.x && now->y == expected.y; },
                    kStepDeadline))
      short_of.push_back(fmt::format("{}x({},{}) from {},{}: at {},{} for {},{}; the press went to {}", d.steps, d.dx,
                                     d.dy, bar->x, bar->y, now ? now->x : 0, now ? now->y : 0, expected.x, expected.y,
                                     under == x.frame_of(shown->toolbar)   ? "the toolbar"
                                     : under == x.frame_of(shown->overlay) ? "the overlay"
                                                                           : "another window"));
  }
  EXPECT_TRUE(short_of.empty()) << fmt::format("{}", fmt::join(short_of, "\n")) << "\n" << day_log();
  program.expect_orderly_quit(20s);
}

// The pop-up's copy button copies the screen: the pop-up goes for the grab, and keys typed while it
// is away reach the drawing (Ctrl+Z undoes the stroke), not a window that no longer shows.
TEST_F(ToolbarFollowProgram, KeysTypedWhileThePopUpsScreenCopyRunsReachTheDrawing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Desk x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("popup-copy");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  x.move_to(700, 800);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  ASSERT_TRUE(eventually([&] { return journal_has("overlay mode changed", {{"from", "hidden"}, {"to", "drawing"}}); },
                         kStepDeadline)) << day_log();
  // A stroke to undo.
  x.move_to(200, 300);
  x.button(1, true);
  for (int i = 1; i <= 20; ++i) {
    x.move_to(200 + 20 * i, 300);
    std::this_thread::sleep_for(10ms);
  }
  x.button(1, false);
  ASSERT_TRUE(eventually([&] { return journal_count("stroke end") == 1; }, kStepDeadline)) << day_log();

  x.move_to(900, 600);
  ASSERT_TRUE(eventually([&] { return x.pointer_at(900, 600); }, kStepDeadline));
  x.keys({XK_space});
  const auto shown = shown_with_toolbar(x, program.pid());
  ASSERT_TRUE(shown) << "Space opened no pop-up\n" << day_log();
  // The copy button, eighth of the action row.
  x.click_at(shown->bar.x + 8 + 7 * 31 + 14, shown->bar.y + 6 + 10 + 14);
  // Watched without a pause: the pop-up is away for the grab only.
  const auto until = Clock::now() + kStepDeadline;
  bool away = false;
  while (!away && Clock::now() < until) {
    const auto mapped = x.mapped_of(program.pid());
    away = std::find(mapped.begin(), mapped.end(), shown->toolbar) == mapped.end();
  }
  ASSERT_TRUE(away) << "the copy button did not take the pop-up away\n" << day_log();
  x.keys({XK_Control_L, XK_z});
  EXPECT_TRUE(eventually([&] { return journal_count("undo") == 1; }, kStepDeadline))
      << "Ctrl+Z typed during the screen copy did not reach the drawing\n" << [&] {
           std::string text;
           for (const auto& event : place_.journal())
             text += event.value("message", "") + " " + event.value("detail", nlohmann::json()).dump() + "\n";
           return text;
         }() << day_log();
  EXPECT_FALSE(journal_has("toggle penetration requested", {{"reason", "focus-loss"}}));
  program.expect_orderly_quit(20s);
}

}  // namespace
}  // namespace scorvel::toolbar::live
