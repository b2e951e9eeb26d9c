#include "platform/linux/key_marks.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/gtk_compat.h"
#include "platform/linux/host_window.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr guint kMarkKey = GDK_KEY_F35;
// The page gives up waiting for its marks after 5 s (bridge/transport.ts) and says so; a page
// that never answers (stopped, or without the bridge) lets the pointer go a little later.
constexpr guint kActedLimitMs = 6000;
constexpr char kActedHandler[] = "key-marks";

gboolean hand_mark_after_key(gpointer data);

// A key the page left unhandled comes back through the toolkit once the page had it (the view
// hands it on to the window, from its channel to the page): the same press again, no new key for
// the page. A new key comes from the toolkit's own queue of the server's events.
bool from_the_server() {
  GSource* source = g_main_current_source();
  const char* name = source ? g_source_get_name(source) : nullptr;
  return name && g_str_has_prefix(name, "GDK X11 Event source");
}

// The views watched, and the shortcuts read whose handlers have not run yet.
std::set<Window*>& watched() {
  static std::set<Window*> windows;
  return windows;
}
int shortcuts_due = 0;

bool pointer_waits(const Window& w) { return shortcuts_due > 0 || w.messages_due > 0 || w.marks_acted < w.marks_sent; }

// Held events keep their order: once one waits, every later one of the kinds held waits behind it.
gboolean hold(Window& w, GdkEvent* event) {
  w.held_input.push_back(gdk_event_copy(event));
  return TRUE;  // the view never sees it now
}

void free_held(std::vector<GdkEvent*>& held) {
  for (GdkEvent* event : held) gdk_event_free(event);
  held.clear();
}

void replay_held(Window& w) {
  if (w.held_input.empty() || pointer_waits(w)) return;
  std::vector<GdkEvent*> held = std::exchange(w.held_input, {});
  GtkWidget* view = GTK_WIDGET(w.view);
  // As the toolkit would have handed them on, in their order; a key among them gets its mark.
  w.replaying_input = true;
  for (std::size_t i = 0; i < held.size(); ++i) {
    // The view takes a press that the toolkit's double or triple press follows as part of that
    // one, by a look at the toolkit's queue; here the next one is in the list instead.
    const GdkEventType next = i + 1 < held.size() ? held[i + 1]->type : GDK_NOTHING;
    if (held[i]->type == GDK_BUTTON_PRESS && (next == GDK_2BUTTON_PRESS || next == GDK_3BUTTON_PRESS)) continue;
    gtk_widget_event(view, held[i]);
  }
  w.replaying_input = false;
  free_held(held);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->keyval == kMarkKey) return FALSE;
  const bool typed = w->replaying_input || from_the_server();
  if (!typed) return FALSE;
  if (w->messages_due > 0 && !w->replaying_input) return hold(*w, reinterpret_cast<GdkEvent*>(event));
  // A modifier alone types nothing: the shortcut's own Ctrl and Shift hold back no message (a
  // message held meanwhile would come after a press made right after it).
  if (event->type != GDK_KEY_PRESS || event->is_modifier) return FALSE;
  // Behind the key, before the toolkit hands on the next event: while the view takes keys (a view
  // that has lost the keyboard or is hidden drops them, a mark too).
  if (!w->mark_due) w->mark_due = g_idle_add_full(G_PRIORITY_HIGH, &hand_mark_after_key, w, nullptr);
  return FALSE;  // the view hands it on
}

gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->replaying_input || !from_the_server()) return FALSE;
  if (pointer_waits(*w) || !w->held_input.empty()) return hold(*w, event);
  return FALSE;
}

void stop_acted_limit(Window& w) {
  if (w.acted_limit) g_source_remove(std::exchange(w.acted_limit, 0));
}

void page_acted(Window& w, unsigned marks) {
  w.marks_acted = std::max(w.marks_acted, marks);
  if (w.marks_acted < w.marks_sent) return;
  stop_acted_limit(w);
  replay_held(w);
}

void on_marks_acted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* w = static_cast<Window*>(data);
  JSCValue* value = compat::javascript_result_value(result);
  if (!value || !jsc_value_is_number(value)) return;
  const double marks = jsc_value_to_double(value);
  if (!std::isfinite(marks) || marks < 0) return;
  page_acted(*w, marks >= w->marks_sent ? w->marks_sent : static_cast<unsigned>(marks));
}

gboolean on_acted_limit(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->acted_limit = 0;  // the source ends with this call
  page_acted(*w, w->marks_sent);
  return G_SOURCE_REMOVE;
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
  watched().insert(&w);
  GtkWidget* view = GTK_WIDGET(w.view);
  g_signal_connect(view, "key-press-event", G_CALLBACK(&on_key), &w);
  g_signal_connect(view, "key-release-event", G_CALLBACK(&on_key), &w);
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
    g_signal_connect(view, signal, G_CALLBACK(&on_pointer), &w);
  webkit_user_content_manager_register_script_message_handler(w.content.get(), kActedHandler);
  g_signal_connect(w.content.get(), "script-message-received::key-marks", G_CALLBACK(&on_marks_acted), &w);
}

unsigned marks_for_message(Window& w) {
  // A key handed on in this very turn has its mark first.
  if (w.mark_due) hand_mark_now(w);
  if (w.marks_handed > w.marks_acted) {
    w.marks_sent = std::max(w.marks_sent, w.marks_handed);
    if (!w.acted_limit) w.acted_limit = g_timeout_add(kActedLimitMs, &on_acted_limit, &w);
  }
  return w.marks_handed;
}

void hold_input_for_message(Window& w) { ++w.messages_due; }

void let_held_input_go(Window& w) {
  if (w.messages_due > 0) --w.messages_due;
  replay_held(w);
}

void drop_held_input(Window& w) { free_held(w.held_input); }

void forget_key_marks(Window& w) {
  w.marks_handed = 0;
  w.marks_sent = 0;
  w.marks_acted = 0;
  stop_acted_limit(w);
  replay_held(w);
}

void hold_pointer_for_shortcut() { ++shortcuts_due; }

void let_pointer_go_after_shortcut() {
  if (shortcuts_due > 0) --shortcuts_due;
  for (Window* w : std::set<Window*>(watched())) replay_held(*w);
}

void stop_key_marks(Window& w) {
  watched().erase(&w);
  if (w.mark_due) g_source_remove(std::exchange(w.mark_due, 0));
  stop_acted_limit(w);
  free_held(w.held_input);
  webkit_user_content_manager_unregister_script_message_handler(w.content.get(), kActedHandler);
}

}  // namespace scorvel::platform::linux_backend
