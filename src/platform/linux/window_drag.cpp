// The own window drag: a page asks to drag its window (start_dragging) while its button is held,
// and the view's moves carry the window until the release.

#include <cmath>

#include "platform/linux/host_window.h"

namespace scorvel::platform::linux_backend {

namespace {

// The drag is over: the window stays where it was last put, which the shell hears at once (a
// place written only later, by the page, can be overtaken by a quit).
void end_drag(Window& w) {
  if (!w.drag_grip) return;
  w.drag_grip.reset();
  if (HostDelegate* delegate = delegate_of(w)) delegate->on_drag_ended(w.id, outer_position_of(w));
}

// The window's place with its grip under the pointer at (x, y) (GDK units).
void move_grip_to(Window& w, double x, double y) {
  move_mapped(w, static_cast<int>(std::lround(x - w.drag_grip->first)),
              static_cast<int>(std::lround(y - w.drag_grip->second)));
}

// A window drag is ours, not the window manager's: its move would take the release from the
// page (whose next press then counts as a second button) and starts where the pointer was when
// the manager heard of it, behind the grip. The press's implicit grab brings every move and the
// release to the view, which sees them as usual.
gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->button == 1) {
    w->press_root = std::pair{event->x_root, event->y_root};
    w->release_root.reset();
  }
  end_drag(*w);
  return FALSE;
}

gboolean on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->drag_grip) return FALSE;
  if (!(event->state & GDK_BUTTON1_MASK)) {
    end_drag(*w);
    return FALSE;
  }
  move_grip_to(*w, event->x_root, event->y_root);
  return FALSE;
}

gboolean on_view_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->button == 1) {
    if (w->press_root) w->release_root = std::pair{event->x_root, event->y_root};
    if (w->drag_grip) move_grip_to(*w, event->x_root, event->y_root);
    end_drag(*w);
  }
  return FALSE;
}

gboolean on_view_grab_broken(GtkWidget*, GdkEvent*, gpointer data) {
  end_drag(*static_cast<Window*>(data));
  return FALSE;
}

}  // namespace

void watch_window_drag(Window& w) {
  GtkWidget* view = GTK_WIDGET(w.view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_view_press), &w);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&on_view_motion), &w);
  g_signal_connect(view, "button-release-event", G_CALLBACK(&on_view_release), &w);
  g_signal_connect(view, "grab-broken-event", G_CALLBACK(&on_view_grab_broken), &w);
}

std::expected<void, std::string> start_window_drag(Window& w) {
  if (!gtk_widget_get_visible(w.widget)) return std::unexpected(std::string("the window is not visible"));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("no pointer device"));
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  GdkModifierType buttons{};
  if (gdk) gdk_device_get_state(pointer, gdk, nullptr, &buttons);
  if (!w.press_root) return std::unexpected(std::string("the button is not held"));
  const bool held = buttons & GDK_BUTTON1_MASK;
  // The window has not moved since the press: the grip is where the press was in it.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  w.drag_grip = std::pair{w.press_root->first - frame.x, w.press_root->second - frame.y};
  // The display says the button is up, but the view has not heard the release: it waits in the
  // UI thread's queue behind the moves (a busy UI thread). Those moves carry the window, and the
  // release ends the drag where the pointer let go.
  if (!held && !w.release_root) return {};
  if (!held) {
    // A busy page asked only after the button was let go: the drag ends where the pointer let go.
    move_grip_to(w, w.release_root->first, w.release_root->second);
    w.release_root.reset();
    end_drag(w);
    return {};
  }
  // Under the pointer at once, not from the first move on.
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  move_grip_to(w, x, y);
  return {};
}

}  // namespace scorvel::platform::linux_backend
