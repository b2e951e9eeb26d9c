// A press on a view that the window's hiding cuts short. The server ends the press's implicit
// grab as the window is unmapped, so the release goes to whatever lies beneath it; the web view,
// which never hears it, takes the next press for a second button and gives the page no
// pointerdown (the first stroke after a capture begun mid-stroke drew nothing). The view hears
// the release as the window is hidden instead.

#include "platform/linux/host_window.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr guint kLastButton = 5;

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button >= 1 && event->button <= kLastButton)
    w->held_buttons |= 1u << event->button;
  return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->button >= 1 && event->button <= kLastButton) w->held_buttons &= ~(1u << event->button);
  return FALSE;
}

GdkModifierType button_mask(guint button) {
  return static_cast<GdkModifierType>(GDK_BUTTON1_MASK << (button - 1));
}

}  // namespace

void watch_held_buttons(Window& w) {
  GtkWidget* view = GTK_WIDGET(w.view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_press), &w);
  g_signal_connect(view, "button-release-event", G_CALLBACK(&on_release), &w);
}

void release_held_buttons(Window& w) {
  if (w.held_buttons == 0) return;
  GtkWidget* view = GTK_WIDGET(w.view);
  GdkWindow* target = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!target || !pointer) {
    w.held_buttons = 0;
    return;
  }
  // Let go where the pointer is now, as a release there would be.
  double x = 0, y = 0, root_x = 0, root_y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position_double(target, pointer, &x, &y, &state);
  gdk_device_get_position_double(pointer, nullptr, &root_x, &root_y);
  for (guint button = 1; button <= kLastButton; ++button) {
    if (!(w.held_buttons & (1u << button))) continue;
    GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
    release->button.window = GDK_WINDOW(g_object_ref(target));
    release->button.send_event = TRUE;
    release->button.time = gtk_get_current_event_time();
    release->button.x = x;
    release->button.y = y;
    release->button.x_root = root_x;
    release->button.y_root = root_y;
    // A release carries the buttons held before it, its own among them.
    release->button.state = static_cast<GdkModifierType>(state | button_mask(button));
    release->button.button = button;
    gdk_event_set_device(release, pointer);
    gtk_widget_event(view, release);
    gdk_event_free(release);
  }
  w.held_buttons = 0;
}

}  // namespace scorvel::platform::linux_backend
