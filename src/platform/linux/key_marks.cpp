#include "platform/linux/key_marks.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "platform/linux/host_window.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr guint kMarkKey = GDK_KEY_F35;

gboolean hand_mark_after_key(gpointer data);

// A key the page left unhandled comes back through the toolkit once the page had it (the view
// hands it on to the window, from its channel to the page): the same press again, no new key for
// the page. A new key comes from the toolkit's own queue of the server's events.
bool from_the_server() {
  GSource* source = g_main_current_source();
  const char* name = source ? g_source_get_name(source) : nullptr;
  return name && g_str_has_prefix(name, "GDK X11 Event source");
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // A modifier alone types nothing: the shortcut's own Ctrl and Shift hold back no message (a
  // message held meanwhile would come after a press made right after it).
  if (event->keyval == kMarkKey || event->is_modifier || !from_the_server()) return FALSE;
  // Behind the key, before the toolkit hands on the next event: while the view takes keys (a view
  // that has lost the keyboard or is hidden drops them, a mark too).
  if (!w->mark_due) w->mark_due = g_idle_add_full(G_PRIORITY_HIGH, &hand_mark_after_key, w, nullptr);
  return FALSE;  // the view hands it on
}

void hand_mark(GtkWidget* view, GdkWindow* window, GdkEventType type) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = kMarkKey;
  // The page knows it by a key it cannot name held with Ctrl, Shift and Alt: no keyboard's.
  event->key.state = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);
  event->key.string = g_strdup("");
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window))) {
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) {
      gdk_event_set_device(event, keyboard);
      gdk_event_set_source_device(event, keyboard);
    }
  }
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

void hand_mark_now(Window& w) {
  if (w.mark_due) g_source_remove(std::exchange(w.mark_due, 0));
  GtkWidget* view = GTK_WIDGET(w.view);
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window) return;
  hand_mark(view, window, GDK_KEY_PRESS);
  hand_mark(view, window, GDK_KEY_RELEASE);
  ++w.marks_handed;
}

gboolean hand_mark_after_key(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->mark_due = 0;  // the source ends with this call
  hand_mark_now(*w);
  return G_SOURCE_REMOVE;
}

}  // namespace

void watch_keys_for_marks(Window& w) {
  g_signal_connect(w.view, "key-press-event", G_CALLBACK(&on_key_press), &w);
}

unsigned mark_keys_handed(Window& w) {
  // A key handed on in this very turn has its mark first.
  if (w.mark_due) hand_mark_now(w);
  return w.marks_handed;
}

void forget_key_marks(Window& w) { w.marks_handed = 0; }

void stop_key_marks(Window& w) {
  if (w.mark_due) g_source_remove(std::exchange(w.mark_due, 0));
}

}  // namespace scorvel::platform::linux_backend
