// Windows of every program from their EWMH properties, focus requests with the user's time
// stamp, and the tool-window style of our own windows.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <utility>

#include "platform/linux/desktop.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr std::string_view kLog = "scorvel_lib::overlay";

// A later X time stamp, with the server's 32-bit wrap.
bool later(std::uint32_t time, std::uint32_t than) { return static_cast<std::int32_t>(time - than) > 0; }

// The 32-bit items of a property (CARDINAL, ATOM, WINDOW), at most `limit`.
std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t limit = 64) {
  std::vector<std::uint32_t> values;
  if (property == XCB_ATOM_NONE) return values;
  auto reply = own_reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, limit), nullptr));
  if (!reply || reply->format != 32) return values;
  const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  values.assign(items, items + xcb_get_property_value_length(reply.get()) / 4);
  return values;
}

// The same through GDK's Xlib display (UI thread).
std::vector<unsigned long> xlib_atoms(Display* display, Window window, const char* property) {
  std::vector<unsigned long> values;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);  // Xlib hands 32-bit items as longs
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

bool has(const std::vector<unsigned long>& atoms, Display* display, const char* name) {
  return std::ranges::find(atoms, XInternAtom(display, name, False)) != atoms.end();
}

void recheck_tool_window(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window xid = GDK_WINDOW_XID(window);
  GdkDisplay* gdk = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(gdk);
  const auto state = xlib_atoms(display, xid, "_NET_WM_STATE");
  if (!has(state, display, "_NET_WM_STATE_SKIP_TASKBAR") || !has(state, display, "_NET_WM_STATE_SKIP_PAGER")) {
    log::debug(kLog, "The window manager showed a tool window in the taskbar; hiding it again");
    gdk_window_set_skip_taskbar_hint(window, TRUE);
    gdk_window_set_skip_pager_hint(window, TRUE);
  }
  const auto type = xlib_atoms(display, xid, "_NET_WM_WINDOW_TYPE");
  if (type.empty() || type.front() != XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False)) {
    gdk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

gboolean on_tool_window_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  recheck_tool_window(widget);
  return FALSE;
}

struct ToolWindowContext {
  LinuxDesktop* desktop;
  NativeWindow window;
};

}  // namespace

unsigned LinuxDesktop::atom(std::string_view name) {
  if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  auto reply = own_reply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  if (!reply) return XCB_ATOM_NONE;
  atoms_.emplace(std::string(name), reply->atom);
  return reply->atom;
}

std::optional<WindowInfo> LinuxDesktop::read_window(unsigned window) {
  xcb_connection_t* c = connection_;
  auto attributes = own_reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  auto geometry = own_reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  auto origin = own_reply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root_, 0, 0), nullptr));
  if (!attributes || !geometry || !origin) return std::nullopt;

  WindowInfo info;
  info.handle = window;
  info.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  if (auto extents = property32(c, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4); extents.size() == 4) {
    info.frame = {static_cast<int>(extents[0]), static_cast<int>(extents[1]), static_cast<int>(extents[2]),
                  static_cast<int>(extents[3])};
  }
  info.rect = {origin->dst_x - info.frame.left, origin->dst_y - info.frame.top,
               geometry->width + info.frame.left + info.frame.right,
               geometry->height + info.frame.top + info.frame.bottom};
  if (auto pid = property32(c, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1); !pid.empty()) info.pid = pid[0];
  for (auto state : property32(c, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM)) {
    info.hidden = info.hidden || state == atom("_NET_WM_STATE_HIDDEN");
    info.fullscreen = info.fullscreen || state == atom("_NET_WM_STATE_FULLSCREEN");
  }
  for (auto type : property32(c, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM)) {
    info.desktop = info.desktop || type == atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  }
  return info;
}

std::optional<WindowInfo> LinuxDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  if (!connect()) return std::nullopt;
  const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
  auto reply = own_reply(
      xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, root_, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
    const auto window = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_NONE) return std::nullopt;
    return read_window(window);
  }
  // No window manager publishes it: the window with the input focus, up to its top level.
  auto focus = own_reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root_)
    return std::nullopt;
  xcb_window_t window = focus->focus;
  for (;;) {
    auto tree = own_reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) return std::nullopt;
    if (tree->parent == root_ || tree->parent == XCB_NONE) break;
    window = tree->parent;
  }
  return read_window(window);
}

std::optional<WindowInfo> LinuxDesktop::window_info(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (!connect() || window == 0 || window > 0xffffffffu) return std::nullopt;
  return read_window(static_cast<unsigned>(window));
}

bool LinuxDesktop::has_wm_state(unsigned window) {
  const xcb_atom_t wm_state = atom("WM_STATE");
  if (wm_state == XCB_ATOM_NONE) return false;
  auto reply = own_reply(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

std::optional<NativeWindow> LinuxDesktop::top_level_at(PhysicalPoint point) {
  std::lock_guard lock(mutex_);
  if (!connect()) return std::nullopt;
  // Down from the root through the mapped windows that hold the point (the server leaves out
  // windows whose input shape does not hold it) to the first one the window manager manages.
  xcb_window_t frame = XCB_NONE;
  xcb_window_t window = root_;
  for (int depth = 0; depth < 32; ++depth) {
    auto reply = own_reply(xcb_translate_coordinates_reply(
        connection_,
        xcb_translate_coordinates(connection_, root_, window, static_cast<std::int16_t>(point.x),
                                  static_cast<std::int16_t>(point.y)),
        nullptr));
    if (!reply || reply->child == XCB_NONE) break;
    window = reply->child;
    if (frame == XCB_NONE) frame = window;
    if (has_wm_state(window)) return window;
  }
  if (frame == XCB_NONE) return std::nullopt;
  // On the frame's decorations: the managed window inside it.
  std::vector<xcb_window_t> level{frame};
  for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
    std::vector<xcb_window_t> next;
    for (xcb_window_t parent : level) {
      auto tree = own_reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (has_wm_state(children[i])) return children[i];
        next.push_back(children[i]);
      }
    }
    level = std::move(next);
  }
  return frame;
}

std::optional<PhysicalPoint> LinuxDesktop::client_origin(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (!connect() || window == 0 || window > 0xffffffffu) return std::nullopt;
  auto origin = own_reply(xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, static_cast<xcb_window_t>(window), root_, 0, 0), nullptr));
  if (!origin) return std::nullopt;
  return PhysicalPoint{origin->dst_x, origin->dst_y};
}

namespace {

// _NET_ACTIVE_WINDOW for `window`; `as_user`: the request of a pager, which is the user's own.
bool activate_window(const Hotkeys* hotkeys, NativeWindow window, bool as_user);

}  // namespace

bool LinuxDesktop::focus_window(NativeWindow window) { return activate_window(hotkeys_, window, false); }

bool LinuxDesktop::take_keyboard(NativeWindow own) {
  if (!activate_window(hotkeys_, own, true)) return false;
  // The window manager answers the request in its own time, and keys typed until then reach the
  // window the click has just focused. The server moves the keyboard at once instead: at its
  // present time, which also outranks a focus change the window manager still makes for that
  // click (stamped with the click's time). The round trip has the change made before we go on.
  GdkDisplay* gdk = gdk_display_get_default();
  GdkWindow* window = gdk_x11_window_lookup_for_display(gdk, static_cast<Window>(own));
  if (!window) return true;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk);
  gdk_x11_display_error_trap_push(gdk);
  XSetInputFocus(display, static_cast<Window>(own), RevertToParent, gdk_x11_get_server_time(window));
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return true;
}

bool LinuxDesktop::pass_keyboard(NativeWindow from, NativeWindow to) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk) || from == 0 || from > 0xffffffffu || to > 0xffffffffu) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk);
  // The server's time is read through one of our own windows: `to`, or else `from`.
  GdkWindow* own = to ? gdk_x11_window_lookup_for_display(gdk, static_cast<Window>(to)) : nullptr;
  // Another program's window may go in its turn: the keys then go on to the pointer's window.
  const int revert = own ? RevertToParent : RevertToPointerRoot;
  if (!own) own = gdk_x11_window_lookup_for_display(gdk, static_cast<Window>(from));
  if (!own) return false;
  gdk_x11_display_error_trap_push(gdk);
  // GTK keeps the focus on a child of the top level (its focus window), or on the top level.
  Window focus = None;
  int focus_revert = 0;
  XGetInputFocus(display, &focus, &focus_revert);
  bool holds = focus == static_cast<Window>(from);
  if (!holds && focus != None && focus != PointerRoot) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count)) holds = parent == static_cast<Window>(from);
    if (children) XFree(children);
  }
  if (holds) {
    // The program's own focus change, as GTK makes on the window manager's request: the server's
    // present time is never before the last change of focus. The pointer root is where the keys
    // go when no window is named: the window manager takes it as no window focused and picks one,
    // and meanwhile no key is lost.
    const Window target = to ? static_cast<Window>(to) : PointerRoot;
    XSetInputFocus(display, target, revert, gdk_x11_get_server_time(own));
    XFlush(display);
  }
  return gdk_x11_display_error_trap_pop(gdk) == 0 && holds;
}

namespace {

bool activate_window(const Hotkeys* hotkeys_, NativeWindow window, bool as_user) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk) || window == 0 || window > 0xffffffffu) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk);
  const auto xid = static_cast<Window>(window);

  gdk_x11_display_error_trap_push(gdk);
  XWindowAttributes attributes{};
  const bool viewable = XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable;
  gdk_x11_display_error_trap_pop_ignored(gdk);
  if (!viewable) return false;

  // The user's own time: the shortcut's key, or a later event in one of our windows.
  std::uint32_t time = hotkeys_ ? hotkeys_->last_key_event_time() : 0;
  if (const std::uint32_t user = gdk_x11_display_get_user_time(gdk); later(user, time)) time = user;
  GdkWindow* own = gdk_x11_window_lookup_for_display(gdk, xid);
  if (own && time == 0) time = gdk_x11_get_server_time(own);
  if (own && time != 0) gdk_x11_window_set_user_time(own, time);

  gdk_x11_display_error_trap_push(gdk);
  if (gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(gdk),
                                          gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Our own windows ask as an application; handing the focus back to another program's window
    // is the user's request (the drawing they ended), which window managers take from pagers.
    event.xclient.data.l[0] = own && !as_user ? 1 : 2;
    event.xclient.data.l[1] = static_cast<long>(time);
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XRaiseWindow(display, xid);
    XSetInputFocus(display, xid, RevertToParent, time ? time : CurrentTime);
  }
  XFlush(display);
  return gdk_x11_display_error_trap_pop(gdk) == 0;
}

}  // namespace

namespace {
// One of the program's own GTK windows behind a native handle.
std::expected<GtkWidget*, std::string> own_gtk_window(NativeWindow window) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return std::unexpected(std::string("no X display"));
  GdkWindow* gdk_window = gdk_x11_window_lookup_for_display(gdk, static_cast<Window>(window));
  gpointer user = nullptr;
  if (gdk_window) gdk_window_get_user_data(gdk_window, &user);
  if (!user || !GTK_IS_WINDOW(user)) return std::unexpected(std::string("not a window of this program"));
  return GTK_WIDGET(user);
}
}  // namespace

namespace {

// Window managers bind Alt with a button on every frame (openbox, xfwm: Alt+drag moves) with a
// passive grab, which the server activates before the window sees the press. A grab of our own
// outranks it: while Alt is held over the window (its input shape takes the pointer there), the
// window holds the pointer, reporting to our own windows as usual, so Alt+drag reaches the page.
//
// The hold is asked for at the server's present time: the press's own time stamp is refused once
// any grab came after it. While Alt stays down a poll asks again when the hold was refused (another
// client held the pointer a moment, or the pointer was over another window), and ends the hold
// when Alt is up, wherever its release went.
constexpr guint kAltPollMs = 40;
constexpr const char* kAltHoldKey = "scorvel-alt-hold";

struct AltHold {
  GtkWidget* widget;
  guint poll = 0;
  bool holding = false;
  bool refusal_told = false;  // once per press of Alt, not at every poll

  explicit AltHold(GtkWidget* held) : widget(held) {}
  AltHold(const AltHold&) = delete;
  AltHold& operator=(const AltHold&) = delete;
  ~AltHold() {
    if (poll) g_source_remove(poll);
  }
};

AltHold& alt_hold(GtkWidget* widget) {
  auto* hold = static_cast<AltHold*>(g_object_get_data(G_OBJECT(widget), kAltHoldKey));
  if (!hold) {
    hold = new AltHold(widget);
    g_object_set_data_full(G_OBJECT(widget), kAltHoldKey, hold, [](gpointer data) { delete static_cast<AltHold*>(data); });
  }
  return *hold;
}

bool is_alt(guint keyval) { return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R; }

GdkDevice* seat_pointer(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Asked of the server: the key's press and release may both have gone elsewhere.
bool alt_down(GtkWidget* widget) {
  GdkWindow* own = gtk_widget_get_window(widget);
  GdkDevice* pointer = seat_pointer(widget);
  if (!own || !pointer) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(own, pointer, nullptr, nullptr, &state);
  return (state & GDK_MOD1_MASK) != 0;
}

void try_alt_hold(AltHold& hold) {
  if (hold.holding) return;
  GdkWindow* own = gtk_widget_get_window(hold.widget);
  GdkDevice* pointer = seat_pointer(hold.widget);
  if (!own || !pointer || !gtk_widget_get_mapped(hold.widget)) return;
  // Click-through leaves the window out of the pointer's way: another program's window is there.
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (!under || gdk_window_get_toplevel(under) != own) return;
  const GdkGrabStatus status = gdk_seat_grab(gdk_device_get_seat(pointer), own, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE,
                                             nullptr, nullptr, nullptr, nullptr);
  hold.holding = status == GDK_GRAB_SUCCESS;
  if (!hold.holding && !std::exchange(hold.refusal_told, true))
    log::debug(kLog, "Alt held over the window, but the pointer cannot be held yet ({})", static_cast<int>(status));
}

void end_alt_hold(AltHold& hold) {
  hold.refusal_told = false;
  if (hold.poll) g_source_remove(std::exchange(hold.poll, 0));
  if (!std::exchange(hold.holding, false)) return;
  if (GdkDevice* pointer = seat_pointer(hold.widget)) gdk_seat_ungrab(gdk_device_get_seat(pointer));
}

gboolean poll_alt_hold(gpointer data) {
  auto& hold = *static_cast<AltHold*>(data);
  if (!alt_down(hold.widget)) {
    hold.poll = 0;  // this source ends by its answer
    end_alt_hold(hold);
    return G_SOURCE_REMOVE;
  }
  try_alt_hold(hold);
  return G_SOURCE_CONTINUE;
}

gboolean on_held_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (!is_alt(event->keyval)) return FALSE;
  AltHold& hold = alt_hold(widget);
  try_alt_hold(hold);
  if (!hold.poll) hold.poll = g_timeout_add(kAltPollMs, &poll_alt_hold, &hold);
  return FALSE;
}

gboolean on_held_key_release(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (is_alt(event->keyval)) end_alt_hold(alt_hold(widget));
  return FALSE;
}

// Alt+Tab and the like: the hold ends with the focus, and with the window.
gboolean on_held_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
  end_alt_hold(alt_hold(widget));
  return FALSE;
}

}  // namespace

std::expected<void, std::string> LinuxDesktop::hold_in_place(NativeWindow window) {
  auto widget = own_gtk_window(window);
  if (!widget) return std::unexpected(widget.error());
  // Written to _MOTIF_WM_HINTS at once and kept across maps. The window manager also drops the
  // moves and sizes from its _NET_WM_ALLOWED_ACTIONS, so pagers and menus offer none either.
  gdk_window_set_functions(gtk_widget_get_window(*widget), GDK_FUNC_CLOSE);
  GObject* object = G_OBJECT(*widget);
  if (!g_object_get_data(object, "scorvel-held-in-place")) {
    g_object_set_data(object, "scorvel-held-in-place", GINT_TO_POINTER(1));
    // On the window itself, with no data: they go with it.
    g_signal_connect(*widget, "key-press-event", G_CALLBACK(on_held_key_press), nullptr);
    g_signal_connect(*widget, "key-release-event", G_CALLBACK(on_held_key_release), nullptr);
    g_signal_connect(*widget, "focus-out-event", G_CALLBACK(on_held_focus_out), nullptr);
    g_signal_connect(*widget, "unmap-event", G_CALLBACK(on_held_focus_out), nullptr);
  }
  return {};
}

std::expected<void, std::string> LinuxDesktop::make_tool_window(NativeWindow window) {
  auto own = own_gtk_window(window);
  if (!own) return std::unexpected(own.error());
  GtkWidget* widget = *own;
  GtkWindow* gtk_window = GTK_WINDOW(widget);

  gtk_window_set_skip_taskbar_hint(gtk_window, TRUE);
  gtk_window_set_skip_pager_hint(gtk_window, TRUE);
  // GTK takes a type only before the map; a mapped window gets the property directly.
  if (!gtk_widget_get_mapped(widget)) gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_UTILITY);
  else recheck_tool_window(widget);

  if (!tool_windows_.contains(window)) {
    ToolWindowWatch watch;
    watch.mapped = SignalConnection(widget, g_signal_connect(widget, "map-event", G_CALLBACK(on_tool_window_mapped), nullptr));
    auto* context = new ToolWindowContext{this, window};
    watch.destroyed = SignalConnection(
        widget, g_signal_connect_data(widget, "destroy", G_CALLBACK(&LinuxDesktop::on_tool_window_destroyed), context,
                                      [](gpointer data, GClosure*) { delete static_cast<ToolWindowContext*>(data); },
                                      GConnectFlags{}));
    tool_windows_.emplace(window, std::move(watch));
  }
  return {};
}

void LinuxDesktop::on_tool_window_destroyed(void*, void* data) {
  const auto* context = static_cast<ToolWindowContext*>(data);
  // Dropping the watch disconnects this handler, which frees `context`: copy first.
  LinuxDesktop* desktop = context->desktop;
  const NativeWindow window = context->window;
  desktop->tool_windows_.erase(window);
}

}  // namespace scorvel::platform::linux_backend

namespace scorvel::platform::linux_backend {

namespace {

// Window types that are not application windows: never snapping targets.
constexpr std::string_view kHelperTypes[] = {
    "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_DOCK",         "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",         "_NET_WM_WINDOW_TYPE_UTILITY",      "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",  "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",        "_NET_WM_WINDOW_TYPE_DND",
};

std::vector<std::uint32_t> property_values(xcb_get_property_reply_t* reply) {
  std::vector<std::uint32_t> values;
  if (!reply || reply->format != 32) return values;
  const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  values.assign(items, items + xcb_get_property_value_length(reply) / 4);
  return values;
}

}  // namespace

std::vector<WindowInfo> LinuxDesktop::stacked_windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowInfo> out;
  if (!connect()) return out;
  xcb_connection_t* c = connection_;

  std::vector<xcb_window_t> windows;
  bool managed = true;
  if (auto stacking = property32(c, root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 4096);
      !stacking.empty()) {
    windows.assign(stacking.rbegin(), stacking.rend());
  } else {
    managed = false;
    auto tree = own_reply(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree) return out;
    const auto* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i) windows.push_back(children[i]);
  }
  if (windows.size() > 4096) windows.resize(4096);

  const xcb_atom_t extents_atom = atom("_NET_FRAME_EXTENTS"), pid_atom = atom("_NET_WM_PID"),
                   state_atom = atom("_NET_WM_STATE"), type_atom = atom("_NET_WM_WINDOW_TYPE"),
                   hidden_atom = atom("_NET_WM_STATE_HIDDEN"), fullscreen_atom = atom("_NET_WM_STATE_FULLSCREEN");
  std::vector<xcb_atom_t> helper_types;
  for (auto name : kHelperTypes) helper_types.push_back(atom(name));

  struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t extents, pid, state, type;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (auto w : windows) {
    cookies.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, root_, 0, 0),
                       xcb_get_property(c, 0, w, extents_atom, XCB_ATOM_CARDINAL, 0, 4),
                       xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1),
                       xcb_get_property(c, 0, w, state_atom, XCB_ATOM_ATOM, 0, 32),
                       xcb_get_property(c, 0, w, type_atom, XCB_ATOM_ATOM, 0, 8)});
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto attributes = own_reply(xcb_get_window_attributes_reply(c, cookies[i].attributes, nullptr));
    auto geometry = own_reply(xcb_get_geometry_reply(c, cookies[i].geometry, nullptr));
    auto origin = own_reply(xcb_translate_coordinates_reply(c, cookies[i].origin, nullptr));
    auto extents = own_reply(xcb_get_property_reply(c, cookies[i].extents, nullptr));
    auto pid = own_reply(xcb_get_property_reply(c, cookies[i].pid, nullptr));
    auto state = own_reply(xcb_get_property_reply(c, cookies[i].state, nullptr));
    auto type = own_reply(xcb_get_property_reply(c, cookies[i].type, nullptr));
    if (!attributes || !geometry || !origin) continue;
    if (attributes->override_redirect || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    const auto types = property_values(type.get());
    if (!types.empty() && std::ranges::find(helper_types, types.front()) != helper_types.end()) continue;

    WindowInfo info;
    info.handle = windows[i];
    info.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // A managed window is unmapped while minimised; the window manager says so with HIDDEN.
    for (auto s : property_values(state.get())) {
      info.hidden = info.hidden || s == hidden_atom;
      info.fullscreen = info.fullscreen || s == fullscreen_atom;
    }
    if (managed && info.hidden) info.visible = false;
    if (auto e = property_values(extents.get()); e.size() == 4) {
      info.frame = {static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3])};
    }
    if (auto p = property_values(pid.get()); !p.empty()) info.pid = p[0];
    info.rect = {origin->dst_x - info.frame.left, origin->dst_y - info.frame.top,
                 geometry->width + info.frame.left + info.frame.right,
                 geometry->height + info.frame.top + info.frame.bottom};
    out.push_back(info);
  }
  return out;
}

std::expected<void, std::string> LinuxDesktop::set_capture_excluded(NativeWindow, bool) {
  return std::unexpected(std::string("unsupported"));
}

}  // namespace scorvel::platform::linux_backend
