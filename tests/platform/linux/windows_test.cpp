// The desktop's windows on the private X server (openbox): another program's window as the
// foreground record, focus requests, the tool-window style, click-through and cursor
// confinement, each checked against what the server and the window manager report.

#include "x_session.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/linux/desktop.h"
#include "platform/linux/host.h"
#include "platform/linux/hotkeys.h"

namespace scorvel::platform::linux_backend {
namespace {

using x_session::OtherClient;
using x_session::pump_until;

class LinuxWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(x_session::require_desktop()); }

  // Polls the desktop until the window's record satisfies `wanted`.
  std::optional<WindowInfo> wait_info(NativeWindow window, const std::function<bool(const WindowInfo&)>& wanted) {
    std::optional<WindowInfo> info;
    pump_until([&] {
      info = desktop.window_info(window);
      return info && wanted(*info);
    });
    return info;
  }

  std::vector<std::string> atoms_of(Window window, const char* property) {
    std::vector<std::string> names;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(other.display(), window, other.atom(property), 0, 32, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(other.display(), reinterpret_cast<Atom*>(data)[i]);
        names.emplace_back(name);
        XFree(name);
      }
    }
    if (data) XFree(data);
    return names;
  }

  // A small, hidden, transparent window that floats above the others without taking the keyboard,
  // as the overlay and the capture layer are made.
  static WebWindowOptions layer_options(const char* label, double x, double y) {
    WebWindowOptions options;
    options.label = label;
    options.url = "about:blank";
    options.x = x;
    options.y = y;
    options.width = 200;
    options.height = 150;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.focus = false;
    options.visible = false;
    return options;
  }

  OtherClient other;
  LinuxDesktop desktop;
};

TEST_F(LinuxWindowsTest, AnotherProgramsWindowInFrontIsReadWithItsPidFrameAndState) {
  const Window window = other.make_window(200, 150, 320, 240, 4321);
  other.map(window);
  ASSERT_TRUE(wait_info(window, [](const WindowInfo& info) { return info.visible; }));
  ASSERT_TRUE(desktop.focus_window(window));
  ASSERT_TRUE(pump_until([&] { return other.active_window() == window; })) << "openbox did not activate it";

  auto front = desktop.foreground_window();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->handle, window);
  EXPECT_EQ(front->pid, 4321u);
  EXPECT_TRUE(front->visible);
  EXPECT_FALSE(front->hidden);
  EXPECT_FALSE(front->fullscreen);
  EXPECT_FALSE(front->desktop);
  // openbox decorates it: a caption above the client area, which the outer rectangle includes.
  EXPECT_GT(front->frame.top, 0);
  const auto client = desktop.client_origin(window);
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(front->rect.x + front->frame.left, client->x);
  EXPECT_EQ(front->rect.y + front->frame.top, client->y);
  EXPECT_EQ(front->rect.width, 320 + front->frame.left + front->frame.right);
  EXPECT_EQ(front->rect.height, 240 + front->frame.top + front->frame.bottom);

  // Fullscreen: no frame, and it covers the monitor.
  const auto monitors = desktop.monitors();
  ASSERT_FALSE(monitors.empty());
  other.wm_state(window, 1, "_NET_WM_STATE_FULLSCREEN");
  auto full = wait_info(window, [&](const WindowInfo& info) {
    return info.fullscreen && info.rect == monitors.front().bounds;
  });
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->fullscreen);
  EXPECT_EQ(full->rect, monitors.front().bounds);
  EXPECT_EQ(full->frame, FrameExtents{});

  // Minimised: hidden and no longer shown.
  XIconifyWindow(other.display(), window, DefaultScreen(other.display()));
  other.sync();
  auto hidden = wait_info(window, [](const WindowInfo& info) { return info.hidden && !info.visible; });
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(hidden->hidden);
  EXPECT_FALSE(desktop.focus_window(window));  // not shown: nothing to focus

  // The desktop's own background window says so.
  const Window background = other.make_window(0, 0, 100, 100, 0);
  other.set_atom_list(background, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
  other.map(background);
  auto desk = wait_info(background, [](const WindowInfo& info) { return info.visible; });
  ASSERT_TRUE(desk.has_value());
  EXPECT_TRUE(desk->desktop);
  EXPECT_EQ(desk->pid, 0u);

  EXPECT_FALSE(desktop.window_info(0x7ffffff0).has_value());  // no such window
}

TEST_F(LinuxWindowsTest, OurWindowIsFocusedWithTheShortcutsKeyTimeAndFocusGoesBackToTheOtherProgram) {
  LinuxHotkeys hotkeys;
  desktop.stamp_focus_with(&hotkeys);
  const Window theirs = other.make_window(50, 50, 300, 200, 999);
  other.map(theirs);
  ASSERT_TRUE(wait_info(theirs, [](const WindowInfo& info) { return info.visible; }));
  ASSERT_TRUE(desktop.focus_window(theirs));
  ASSERT_TRUE(pump_until([&] { return other.active_window() == theirs; }));

  // The user's shortcut brings our window forward, stamped with the key's time.
  GtkWidget* ours = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(ours), 200, 100);
  gtk_window_set_focus_on_map(GTK_WINDOW(ours), FALSE);
  gtk_widget_show_all(ours);
  const Window our_xid = GDK_WINDOW_XID(gtk_widget_get_window(ours));
  ASSERT_TRUE(pump_until([&] { return desktop.window_info(our_xid).value_or(WindowInfo{}).visible; }));
  bool pressed = false;
  ASSERT_TRUE(hotkeys.register_hotkey({.alt = true, .shift = true, .key = "Q"}, [&](KeyState state) {
    if (state == KeyState::Pressed) pressed = desktop.focus_window(our_xid);
  }).has_value());
  OtherClient user;
  user.key(XK_Alt_L, true);
  user.key(XK_Shift_L, true);
  user.tap(XK_q);
  user.key(XK_Shift_L, false);
  user.key(XK_Alt_L, false);
  ASSERT_TRUE(pump_until([&] { return pressed; }));
  ASSERT_TRUE(pump_until([&] { return other.active_window() == our_xid; })) << "the window manager refused the focus";
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(ours)) == TRUE; }));
  EXPECT_EQ(desktop.foreground_window().value_or(WindowInfo{}).pid, static_cast<std::uint32_t>(getpid()));

  // The hand-back: the other program's window is in front again.
  ASSERT_TRUE(desktop.focus_window(theirs));
  EXPECT_TRUE(pump_until([&] { return other.active_window() == theirs; }));
  gtk_widget_destroy(ours);
}

TEST_F(LinuxWindowsTest, AToolWindowStaysOutOfTheTaskbarAndPagerAcrossMaps) {
  for (bool mapped_first : {false, true}) {
    SCOPED_TRACE(mapped_first ? "made a tool window while shown" : "made a tool window before it was shown");
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(widget), 120, 80);
    gtk_widget_realize(widget);
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(widget));
    if (mapped_first) {
      gtk_widget_show_all(widget);
      ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(widget) == TRUE; }));
    }
    ASSERT_TRUE(desktop.make_tool_window(xid).has_value());
    for (int map = 0; map < 2; ++map) {
      gtk_widget_show_all(widget);
      auto has = [&](const char* property, const std::string& name) {
        auto names = atoms_of(xid, property);
        return std::ranges::find(names, name) != names.end();
      };
      EXPECT_TRUE(pump_until([&] {
        return has("_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR") && has("_NET_WM_STATE", "_NET_WM_STATE_SKIP_PAGER") &&
               has("_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY");
      })) << "map " << map;
      gtk_widget_hide(widget);
      ASSERT_TRUE(pump_until([&] { return !desktop.window_info(xid).value_or(WindowInfo{}).visible; }));
    }
    gtk_widget_destroy(widget);
    pump_until([] { return !g_main_context_pending(nullptr); });
  }
  EXPECT_FALSE(desktop.make_tool_window(other.root()).has_value());  // not one of ours
}

TEST_F(LinuxWindowsTest, AWindowsFrameThemeIsItsOwnAndItsMinimumSizeHolds) {
  LinuxHost host;
  WebWindowOptions options;
  options.label = "settings";
  options.url = "about:blank";
  options.width = 300;
  options.height = 200;
  options.min_width = 240;
  options.min_height = 160;
  options.visible = false;
  auto id = host.create_window(options);
  ASSERT_TRUE(id.has_value()) << id.error();
  const auto variant = [&]() -> std::string {
    const auto native = host.native_window(*id);
    if (!native) return "";
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(other.display(), static_cast<Window>(*native), other.atom("_GTK_THEME_VARIANT"), 0, 32,
                           False, AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data)
      value.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return value;
  };
  host.set_theme(*id, WindowTheme::Dark);
  EXPECT_TRUE(pump_until([&] { return variant() == "dark"; }));
  host.set_theme(*id, WindowTheme::Light);
  EXPECT_TRUE(pump_until([&] { return variant() == "light"; }));

  host.show(*id, false);
  host.set_inner_size(*id, {50, 50});
  EXPECT_TRUE(pump_until([&] {
    const PhysicalSize size = host.inner_size(*id);
    return size.width >= 240 && size.height >= 160;
  }));
  host.destroy_window(*id);
}

TEST_F(LinuxWindowsTest, AClickThroughWindowLetsTheClickReachTheWindowBelowUntilRestored) {
  const Window below = other.make_window(100, 100, 600, 400, 999, ButtonPressMask);
  other.map(below);
  ASSERT_TRUE(pump_until([&] { return desktop.window_info(below).value_or(WindowInfo{}).visible; }));

  LinuxHost host;
  const WebWindowOptions options = layer_options("overlay", 200, 200);
  auto id = host.create_window(options);
  ASSERT_TRUE(id.has_value()) << id.error();
  host.show(*id, false);
  const auto native = host.native_window(*id);
  ASSERT_TRUE(native.has_value());
  ASSERT_TRUE(pump_until([&] {
    auto info = desktop.window_info(*native);
    return info && info->visible && info->rect.contains({300, 275});
  }));
  OtherClient user;

  // Click-through: a click in the middle of our window lands on the window below.
  host.set_ignore_cursor_events(*id, true);
  // The window manager gives its frame windows the same input shape when it hears of ours.
  auto frame_takes_input = [&](bool takes) {
    for (Window window = *native; window != other.root() && window != None; window = other.parent(window)) {
      if (other.input_shape_empty(window) == takes) return false;
    }
    return true;
  };
  ASSERT_TRUE(pump_until([&] { return frame_takes_input(false); }));
  user.move_to(300, 275);
  user.click();
  auto reached = other.wait_event(below, ButtonPress);
  ASSERT_TRUE(reached.has_value()) << "the click did not pass through";
  EXPECT_EQ(reached->xbutton.x_root, 300);

  // Restored: our window takes the click; the next click outside it is the first the window
  // below sees.
  host.set_ignore_cursor_events(*id, false);
  ASSERT_TRUE(pump_until([&] { return frame_takes_input(true); }));
  user.click();
  user.move_to(650, 450);
  user.click();
  auto next = other.wait_event(below, ButtonPress);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->xbutton.x_root, 650) << "the window below got the click meant for ours";
  host.destroy_window(*id);
}

// A window made to wait unseen (the capture layer between captures) is mapped anew, and the
// window manager frames it before it learns that the window takes no input: the frame must not
// take the clicks meant for the windows below, however long the program is busy elsewhere after
// the map.
TEST_F(LinuxWindowsTest, AWindowMappedUnseenLetsTheClickReachTheWindowBelowWhileTheProgramIsBusy) {
  const Window below = other.make_window(100, 100, 600, 400, 999, ButtonPressMask);
  other.map(below);
  ASSERT_TRUE(pump_until([&] { return desktop.window_info(below).value_or(WindowInfo{}).visible; }));

  LinuxHost host;
  const WebWindowOptions options = layer_options("layer", 200, 200);
  auto id = host.create_window(options);
  ASSERT_TRUE(id.has_value()) << id.error();
  const auto native = host.native_window(*id);
  ASSERT_TRUE(native.has_value());
  ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) == TRUE; }))
      << "scripts/test provides a compositor";
  ASSERT_TRUE(host.veil(*id));
  // The program's loop does not run again until the window manager has put the window on the
  // screen: what the window asked for before its map is all the manager knows of it.
  gdk_display_flush(gdk_display_get_default());
  const auto viewable = [&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(other.display(), *native, &attributes) && attributes.map_state == IsViewable;
  };
  bool on_screen = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !(on_screen = viewable()) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(on_screen) << "the window manager never mapped the unseen window";
  OtherClient user;
  user.move_to(300, 275);
  user.click();
  auto reached = other.wait_event(below, ButtonPress, std::chrono::seconds(2));
  EXPECT_TRUE(reached.has_value()) << "the unseen window's frame took the click";

  // Back in its loop, the program keeps the window click-through, and whole: lifted, all of it
  // shows.
  ASSERT_TRUE(pump_until([&] {
    for (Window window = *native; window != other.root() && window != None; window = other.parent(window))
      if (!other.input_shape_empty(window)) return false;
    return true;
  })) << "the window manager never learnt that the unseen window takes no input";
  user.move_to(320, 285);
  user.click();
  const auto later = other.wait_event(below, ButtonPress);
  ASSERT_TRUE(later.has_value()) << "the unseen window took the click once the program ran again";
  EXPECT_EQ(later->xbutton.x_root, 320);
  host.lift_veil(*id, std::chrono::milliseconds(0), {});
  ASSERT_TRUE(pump_until([&] { return !host.is_veiled(*id); }));
  int count = 0, ordering = 0;
  XRectangle* shape = XShapeGetRectangles(other.display(), *native, ShapeBounding, &count, &ordering);
  const bool whole = count == 1 && shape[0].width == 200 && shape[0].height == 150;
  if (shape) XFree(shape);
  EXPECT_TRUE(whole) << "lifted, the window shows " << count << " parts of itself";
  host.destroy_window(*id);
}

// GDK holds back every event of the display during a window's frame: from its frame clock's flush
// (which a pointer move over the window asks for) to the end of its paint. Our calls run in
// between (page messages, timers, a shortcut's handler); a window shown again at a new size there
// froze its clock until the server's answer, which was then never read: the program handled no
// key, no click and no shortcut again.
TEST_F(LinuxWindowsTest, CallsMadeDuringAWindowsFrameLeaveTheProgramAnsweringTheKeyboard) {
  struct Case {
    const char* name;
    std::function<void(LinuxHost&, WindowId)> call;
  };
  const Case cases[] = {
      {"hidden, resized and shown again",
       [](LinuxHost& host, WindowId id) {
         host.hide(id);
         host.set_inner_size(id, {320, 240});
         host.show(id, false);
       }},
      {"resized and shown again with the keyboard",
       [](LinuxHost& host, WindowId id) {
         host.set_inner_size(id, {320, 240});
         host.hide(id);
         host.show(id, true);
       }},
      {"resized and veiled",
       [](LinuxHost& host, WindowId id) {
         host.set_inner_size(id, {320, 240});
         EXPECT_TRUE(host.veil(id)) << "no compositor to veil under";
       }},
  };
  LinuxHotkeys hotkeys;
  int presses = 0;
  ASSERT_TRUE(hotkeys.register_hotkey({.alt = true, .shift = true, .key = "Q"}, [&](KeyState state) {
    if (state == KeyState::Pressed) ++presses;
  }).has_value());
  OtherClient user;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxHost host;
    const WebWindowOptions options = layer_options("overlay", 100, 100);
    auto id = host.create_window(options);
    ASSERT_TRUE(id.has_value()) << id.error();
    host.show(*id, false);
    const auto native = host.native_window(*id);
    ASSERT_TRUE(native.has_value());
    ASSERT_TRUE(pump_until([&] { return desktop.window_info(*native).value_or(WindowInfo{}).visible; }));

    GdkFrameClock* clock =
        gdk_window_get_frame_clock(gdk_x11_window_lookup_for_display(gdk_display_get_default(), *native));
    ASSERT_NE(clock, nullptr);
    // Runs `call` in the gap of the window's next frame: after GDK's own flush handler paused the
    // events, before the clock's paint. A pointer move over the window asks for the flush so.
    const auto in_frame = [&](std::function<void()> call) {
      struct Gap {
        std::function<void()> call;
        bool armed = true, called = false;
      } gap{std::move(call)};
      const gulong flushed = g_signal_connect_after(clock, "flush-events", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
        auto* flushed_gap = static_cast<Gap*>(data);
        if (!std::exchange(flushed_gap->armed, false)) return;
        g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer idle_data) -> gboolean {
          auto* due = static_cast<Gap*>(idle_data);
          due->call();
          due->called = true;
          return G_SOURCE_REMOVE;
        }, flushed_gap, nullptr);
      }), &gap);
      gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
      const bool called = pump_until([&] { return gap.called; });
      g_signal_handler_disconnect(clock, flushed);
      return called;
    };
    const auto shortcut_handled = [&] {
      const int before = presses;
      user.key(XK_Alt_L, true);
      user.key(XK_Shift_L, true);
      user.tap(XK_q);
      user.key(XK_Shift_L, false);
      user.key(XK_Alt_L, false);
      return pump_until([&] { return presses > before; });
    };

    ASSERT_TRUE(in_frame([&] { c.call(host, *id); })) << "the window's frame did not start";
    EXPECT_TRUE(shortcut_handled()) << "the shortcut was never handled";
    // The frame ends once the server has answered: the window has its new size, and its next frame
    // holds the events back and lets them go again as any frame does.
    EXPECT_TRUE(pump_until([&] { return host.inner_size(*id) == PhysicalSize{320, 240}; }));
    ASSERT_TRUE(in_frame([] {})) << "the window's next frame did not start";
    EXPECT_TRUE(shortcut_handled()) << "the shortcut was not handled after the next frame";
    host.destroy_window(*id);
  }
}

// A window waiting unseen holds its page's last picture (the capture layer: the last capture's
// selection) until the page paints anew. The frozen cover given with the grab covers it; when the
// page has not shown the capture's marker by the bound, the veil lifts, and the window must then
// show the cover, not the page's old picture. A busy loop runs the bound in the same turn as the
// cover's first drawing is due, and timers run first.
TEST_F(LinuxWindowsTest, AVeilLiftedAtItsBoundShowsTheFrozenCoverNeverThePagesOldPicture) {
  LinuxHost host;
  const WebWindowOptions options = layer_options("layer", 200, 200);
  auto id = host.create_window(options);
  ASSERT_TRUE(id.has_value()) << id.error();
  const auto native = host.native_window(*id);
  ASSERT_TRUE(native.has_value());
  const auto pixel_at = [&](::Window window, int x, int y) {
    XImage* image = XGetImage(other.display(), window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  };
  // The page's old picture: red all over, on the screen once.
  host.show(*id, false);
  host.evaluate_script(*id, "document.documentElement.style.background = 'rgb(255, 0, 0)'");
  ASSERT_TRUE(pump_until([&] { return pixel_at(other.root(), 300, 275) == 0xff0000; })) << "the page never showed";
  ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) == TRUE; }))
      << "scripts/test provides a compositor";
  ASSERT_TRUE(host.veil(*id));
  ASSERT_TRUE(pump_until([&] { return host.is_veiled(*id) && pixel_at(other.root(), 300, 275) != 0xff0000; }))
      << "the window never waited unseen";

  // The grab's cover (blue, with a marker the page never shows), and the bound passing at once.
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{200} * 150 * 4);
  for (std::size_t i = 0; i < pixels->size(); i += 4) (*pixels)[i] = 0xff;
  host.show_frozen_cover(*id, FrozenFrame{.width = 200, .height = 150, .stride = 200 * 4, .pixels = pixels,
                                          .marker = {0x050a0f, 0x0a050f, 0x0f0a05}});
  // As the veil lifts the loop stops: the screen shows what the window held then, until the
  // compositor has shown the window (it no longer shows the desktop beneath).
  const unsigned long beneath = pixel_at(other.root(), 300, 275);
  std::optional<unsigned long> shown_at_lift;
  host.lift_veil(*id, std::chrono::milliseconds(0), [&] {
    unsigned long seen = beneath;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         (seen = pixel_at(other.root(), 300, 275)) == beneath && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    shown_at_lift = seen;
  });
  ASSERT_TRUE(pump_until([&] { return shown_at_lift.has_value(); })) << "the veil never lifted";
  EXPECT_EQ(*shown_at_lift, 0x0000ffu) << "as its veil lifted, the window showed something else than the cover";
  host.destroy_window(*id);
}

TEST_F(LinuxWindowsTest, BarriersKeepThePointerInsideTheRectangleUntilReleased) {
  OtherClient user;
  user.move_to(20, 20);
  ASSERT_TRUE(desktop.confine_cursor({100, 100, 400, 300}).has_value());
  EXPECT_EQ(user.pointer(), std::make_pair(100, 100)) << "moved inside first";

  // The mouse moves relatively (barriers stop only such motion; XTest places the pointer
  // absolutely). A push out, then a step back too small for pointer acceleration: the step
  // shows where the push ended.
  struct Push {
    std::pair<int, int> from, by, back, ends;
  };
  const Push pushes[] = {
      {{300, 250}, {-300, -300}, {3, 3}, {103, 103}},
      {{450, 250}, {100, 0}, {-3, 0}, {496, 250}},
      {{300, 350}, {0, 100}, {0, -3}, {300, 396}},
      {{150, 250}, {-100, 0}, {3, 0}, {103, 250}},
      {{300, 150}, {0, -100}, {0, 3}, {300, 103}},
      {{450, 350}, {100, 100}, {-3, -3}, {496, 396}},
      {{150, 150}, {-80, -80}, {3, 3}, {103, 103}},
  };
  for (const auto& push : pushes) {
    user.move_to(push.from.first, push.from.second);
    user.move_by(push.by.first, push.by.second);
    user.move_by(push.back.first, push.back.second);
    EXPECT_EQ(user.pointer(), push.ends) << "pushed from " << push.from.first << "," << push.from.second << " by "
                                         << push.by.first << "," << push.by.second;
  }

  // A new rectangle replaces the old one.
  ASSERT_TRUE(desktop.confine_cursor({600, 500, 200, 200}).has_value());
  EXPECT_EQ(user.pointer(), std::make_pair(600, 500));
  user.move_by(-50, -50);
  user.move_by(1, 1);
  EXPECT_EQ(user.pointer(), std::make_pair(601, 501));

  desktop.release_cursor();
  user.move_by(-50, -50);
  const auto freed = user.pointer();
  EXPECT_LT(freed.first, 600);
  EXPECT_LT(freed.second, 500);
  desktop.release_cursor();  // harmless twice

  EXPECT_FALSE(desktop.confine_cursor({0, 0, 0, 10}).has_value());
}

TEST_F(LinuxWindowsTest, BarriersGoWithTheDesktopWhenTheProgramEnds) {
  OtherClient user;
  {
    LinuxDesktop ending;
    ASSERT_TRUE(ending.confine_cursor({100, 100, 200, 200}).has_value());
  }
  // The server drops the barriers when it sees the connection close: until then, try again.
  EXPECT_TRUE(pump_until([&] {
    user.move_to(150, 150);
    user.move_by(-100, 0);
    return user.pointer().first < 100;
  }));
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
