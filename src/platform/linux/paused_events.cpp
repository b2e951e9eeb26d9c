// The display's events held back during a window's frame. GDK pauses every event of the display at
// the flush phase of a toplevel's frame clock and resumes them at the end of that clock's paint. A
// clock frozen in between drops its paint until it thaws, and GTK freezes it when it shows its
// window at a new size, until the server's answer to the resize comes: an event, held back like
// all the others. The program then read no event of the server again (no key, no click, no
// shortcut), at full CPU, as the server's unread answer kept waking the loop. Our calls run in
// that gap (page messages, timers, a shortcut's handler), so before a window is shown, the events
// its clock holds are let go as at the end of its paint, and GDK's own resume at that paint is
// skipped once.

#include <initializer_list>
#include <utility>

#include "platform/linux/host_window.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr std::string_view kLog = "scorvel_shell";

guint resume_events_signal() {
  static const guint id = g_signal_lookup("resume-events", GDK_TYPE_FRAME_CLOCK);
  return id;
}

// GDK's own handler of the clock's resume: the one it connected with the window as its data.
gulong gdk_resume_handler(GdkFrameClock* clock, GdkWindow* gdk) {
  return g_signal_handler_find(clock, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                               resume_events_signal(), 0, nullptr, nullptr, gdk);
}

// Both after GDK's own handlers, which pause and resume the events.
void on_events_paused(GdkFrameClock*, gpointer data) { static_cast<Window*>(data)->holds_events = true; }

void on_events_resumed(GdkFrameClock* clock, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->holds_events = false;
  if (w->gdk_resume_skipped) g_signal_handler_unblock(clock, std::exchange(w->gdk_resume_skipped, 0));
}

}  // namespace

void watch_paused_events(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  GdkFrameClock* clock = gdk ? gdk_window_get_frame_clock(gdk) : nullptr;
  if (!clock) return;
  w.frame_clock = retain_ref(clock);
  w.events_paused_handler = g_signal_connect_after(clock, "flush-events", G_CALLBACK(&on_events_paused), &w);
  w.events_resumed_handler = g_signal_connect_after(clock, "resume-events", G_CALLBACK(&on_events_resumed), &w);
}

void resume_paused_events(Window& w) {
  if (!w.holds_events || w.gdk_resume_skipped) return;
  GdkFrameClock* clock = w.frame_clock.get();
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  const gulong gdk_handler = gdk ? gdk_resume_handler(clock, gdk) : 0;
  // Resumed twice, the display's count of pauses would let another clock's pause go too.
  if (!gdk_handler) {
    log::debug(kLog, "window {}: the events its frame holds are left to its paint (no resume handler found)", w.label);
    return;
  }
  log::debug(kLog, "window {} shown during its frame: the events its frame holds are let go first", w.label);
  g_signal_emit(clock, resume_events_signal(), 0);
  g_signal_handler_block(clock, gdk_handler);
  w.gdk_resume_skipped = gdk_handler;
}

void unwatch_paused_events(Window& w) {
  GdkFrameClock* clock = w.frame_clock.get();
  if (!clock) return;
  // The window's end may have come first: GDK disposes of the clock with its window.
  for (gulong* handler : {&w.events_paused_handler, &w.events_resumed_handler}) {
    if (*handler && g_signal_handler_is_connected(clock, *handler)) g_signal_handler_disconnect(clock, *handler);
    *handler = 0;
  }
  if (w.gdk_resume_skipped && g_signal_handler_is_connected(clock, w.gdk_resume_skipped))
    g_signal_handler_unblock(clock, w.gdk_resume_skipped);
  w.gdk_resume_skipped = 0;
  w.holds_events = false;
  w.frame_clock = {};
}

}  // namespace scorvel::platform::linux_backend
