#pragma once
// One web-view window of the Linux host, as the host's parts share it: host.cpp makes, shows and
// ends it; the own window drag (window_drag.cpp), the held buttons (held_buttons.cpp), the paint
// hold (paint_hold.cpp), the desktop follow (desktop_follow.cpp), the keyboard taken at show
// (keyboard_on_show.cpp), the pointer picture (pointer_picture.cpp), the pages' memory
// (page_memory.cpp), the key marks (key_marks.cpp) and the events held back during its frame
// (paused_events.cpp) each keep their part of it. UI thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/clearable_view.h"
#include "platform/linux/handles.h"
#include "platform/linux/host.h"
#include "platform/linux/keyboard_hold.h"

namespace scorvel::platform::linux_backend {

struct Window {
  LinuxHost::Impl* impl = nullptr;
  WindowId id = 0;
  std::string label;
  std::string origin;
  GtkWidget* widget = nullptr;  // the GtkWindow
  // The window's one child: the view (in its layout) with native layers over it.
  GtkWidget* stack = nullptr;  // GtkOverlay
  WebKitWebView* view = nullptr;
  std::unique_ptr<ClearableView> surface;  // the view's layout
  std::string message_pieces;  // the page's long message read so far (see on_script_message)
  GRef<WebKitUserContentManager> content;  // released with the window, after its handlers
  bool resizable = true;
  bool always_on_top = false;
  // A tool window above everything (the overlay, the toolbar, a pin): shown, it goes to the
  // desktop the user switches to (see DesktopFollow).
  bool follows_desktop = false;
  int scale = 1;
  std::optional<PhysicalPoint> last_position;
  std::optional<PhysicalSize> last_size;
  // Logical position asked for while unmapped, or remembered when hidden.
  std::optional<std::pair<int, int>> placed;
  // Logical position last asked for while mapped, and when (monotonic µs): the window manager
  // has not necessarily moved the window yet.
  std::optional<std::pair<int, int>> requested;
  gint64 requested_at = 0;
  // The request is the place asked for at the map: the manager's first word on the mapped window
  // is where it put it, whether there or elsewhere.
  bool requested_at_map = false;
  // The view's last primary press on the screen (GDK units), where a window drag takes hold.
  std::optional<std::pair<double, double>> press_root;
  // Where that press was let go, once it was (GDK units).
  std::optional<std::pair<double, double>> release_root;
  // The buttons pressed on the view and not let go yet (bit n for button n).
  unsigned held_buttons = 0;
  // While the window is dragged: the press's place inside the window.
  std::optional<std::pair<double, double>> drag_grip;
  // Shown from hidden, the view leaves its page undrawn until the page reports a frame drawn at
  // the shown size (see WebWindowOptions::paint_when_drawn), or the hold's limit passes.
  bool paint_when_drawn = false;
  bool frame_asked = false;
  unsigned paint_hold = 0;  // names the hold the page's report answers
  guint paint_hold_limit = 0;  // set while the page is held
  bool paint_held() const { return paint_hold_limit != 0; }
  // Armed by each pointer move over the view: asks the toolkit for the tooltip again once the
  // pointer rests.
  guint tooltip_settle = 0;
  // Set while the window asks for the keyboard back after a desktop switch took it: its loss is
  // told only if the keyboard has not come back by the limit.
  guint keyboard_return = 0;
  // Meanwhile the keys typed are held for the window until the server gives it the keyboard.
  guint keyboard_check = 0;
  bool keys_held = false;
  // When the window last lost the keyboard (monotonic µs): the window manager's key grab for the
  // switch takes it just before the desktop changes.
  gint64 keyboard_lost_at = 0;
  // Mapped but unseen (window_veil.cpp); the lift waits for the frozen cover's marker.
  bool veiled = false;
  bool cover_marked = false;  // the view has drawn the current frozen cover's marker
  std::function<void()> veil_lifted;
  guint veil_limit = 0;
  GdkFrameClock* veil_paint_clock = nullptr;  // held while the lift at the limit waits for a frame
  gulong veil_paint_handler = 0;
  bool veil_cover_frame_gone = false;  // the frame that drew the cover has gone out
  gulong veil_map_handler = 0;  // until the veiled window is mapped
  bool unseen_until_mapped = false;  // hidden while veiled: the opacity comes back at the next map
  // Set while the window, asked for the keyboard as it was shown, waits to be viewable to take it.
  guint keyboard_on_show = 0;
  int keyboard_on_show_tries = 0;
  // The mark due behind the last key handed to the view; the marks handed to its page (key_marks.h).
  guint mark_due = 0;
  unsigned marks_handed = 0;
  // The window's frame clock holds the display's events from its flush to its paint
  // (paused_events.cpp); GDK's resume of them at the paint is blocked once they were let go early.
  GRef<GdkFrameClock> frame_clock;
  gulong events_paused_handler = 0;
  gulong events_resumed_handler = 0;
  bool holds_events = false;
  gulong gdk_resume_skipped = 0;
  // Input held back from the view (key_marks.h): keys and the pointer while a message decided
  // before them is still to go; the pointer while the page has not acted on the marks of a message
  // sent (the most any message named, the most the page said it acted on), at most until the limit.
  int messages_due = 0;
  unsigned marks_sent = 0;
  unsigned marks_acted = 0;
  guint acted_limit = 0;
  std::vector<GdkEvent*> held_input;
  bool replaying_input = false;
};

using Windows = std::map<WindowId, std::unique_ptr<Window>>;

// What the parts ask of the host (host.cpp).
HostDelegate* delegate_of(const Window& w);
PhysicalPoint outer_position_of(Window& w);
// A move of a shown window: its place is the asked-for one until the window manager makes it.
void move_mapped(Window& w, int x, int y);
// Whether the X server has the window viewable (mapped, its parents too): the window manager maps
// a shown window in its own time. True for a window that is not X's.
bool viewable_on_server(Window& w);

// The own window drag (window_drag.cpp): the view's presses, moves and releases carry a window
// whose page asked for a drag.
void watch_window_drag(Window& w);
std::expected<void, std::string> start_window_drag(Window& w);

// The presses on the view (held_buttons.cpp): a window hidden while one is held lets its view
// hear the release, which the server then gives to what lies beneath.
void watch_held_buttons(Window& w);
void release_held_buttons(Window& w);

// The veil (window_veil.cpp): mapped but unseen under a compositor. Whether one draws the
// desktop; the window made see-through and click-through (the host maps it and marks it veiled).
bool can_veil(Window& w);
void make_unseen(Window& w);
// Lifts the veil once the frozen cover's marker is drawn, or `at_latest` after the first call
// once the window's next frame (the cover over the page) is drawn.
void lift_veil_when_marked(Window& w, std::chrono::milliseconds at_latest, std::function<void()> lifted);
// The waits for a lift go (the window is destroyed).
void drop_veil_waits(Window& w);
// A new frozen cover is given / its marker is drawn.
void veil_cover_given(Window& w);
void veil_cover_marked(Window& w);
// Shown or gone: the window is seen or away as any other; a waiting lift is dropped.
void end_veil(Window& w);
// Hidden: the veil ends as end_veil() ends it, but the window stays see-through until it is next
// mapped (seen_again_before_map()). Made opaque while still on the screen, the compositor could
// show a frame of whatever its page last held, a capture's picture from long ago.
void end_veil_on_hide(Window& w);
void seen_again_before_map(Window& w);

// The events held back during the window's frame (paused_events.cpp): shown while its frame clock
// holds them, the window lets them go first. Shown at a new size, GTK freezes the clock until the
// server answers, and the clock, frozen, no longer resumes them: no event was read again.
void watch_paused_events(Window& w);  // once the window is realized
void resume_paused_events(Window& w);
void unwatch_paused_events(Window& w);

// The paint hold (paint_hold.cpp).
void enable_paint_hold(Window& w);
void hold_paint(Window& w);
void drop_paint_hold(Window& w);

// The desktop follow (desktop_follow.cpp): the shown tool windows go to the desktop the user
// switches to.
class DesktopFollow {
 public:
  explicit DesktopFollow(Windows& windows) : windows_(windows) {}
  ~DesktopFollow() { unwatch(); }
  DesktopFollow(const DesktopFollow&) = delete;
  DesktopFollow& operator=(const DesktopFollow&) = delete;
  // From the first window that follows the desktop on.
  void watch();
  void unwatch();

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data);
  static gboolean on_move_wait(gpointer data);
  // The desktop changed at the server's `time`.
  void follow(unsigned long time);
  // The shown windows go to the current desktop; the returning one asks for the keyboard.
  void move_along();

  Windows& windows_;
  GdkWindow* watched_root_ = nullptr;
  unsigned long time_ = 0;
  WindowId returning_ = 0;  // none when 0
  // Set while the move waits for the keys to be held for the returning window.
  guint move_wait_ = 0;
  gint64 move_wait_since_ = 0;
};
// The window's keyboard focus changed to `active`: false when the change is not to be told yet (a
// desktop switch took the keyboard, which the window asked back).
bool tell_focus_change(Window& w, bool active);
void drop_keyboard_return(Window& w);

// The keyboard taken by the window itself as soon as the server shows it (keyboard_on_show.cpp),
// instead of when the window manager answers the request; the keys typed until then are held for
// it in the host's one hold. With `now_if_on_screen`, a window the server shows already takes it
// at once; otherwise such a window is left to the window manager's answer.
void take_keyboard_once_shown(Window& w, bool now_if_on_screen = false);
void drop_keyboard_on_show(Window& w);
KeyboardHold& keyboard_hold_of(Window& w);


// The window's own pointer picture (pointer_picture.cpp); none gives the pointer back to the page.
void show_pointer_picture(Window& w, std::optional<PointerPicture> picture);

// The pages' memory (page_memory.cpp): the web process the windows share collects its garbage;
// `done` hears false when there is no view to ask.
void release_page_memory(const Windows& windows, std::function<void(bool collected)> done);

}  // namespace scorvel::platform::linux_backend
