// The veil: a window kept mapped but unseen. The compositor draws it fully transparent
// (_NET_WM_WINDOW_OPACITY 0), the pointer passes through it and it is never given the focus,
// while its page goes on painting into it as into any shown window. Lifting the veil then shows
// the page's newest picture in the compositor's next frame, with nothing left to paint; a window
// mapped from hidden waits for its page to paint the whole window first.

#include <gdk/gdkx.h>

#include <X11/extensions/shape.h>

#include <algorithm>
#include <utility>

#include "platform/linux/frozen_cover.h"
#include "platform/linux/host_window.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr std::string_view kLog = "scorvel_shell";

void set_opacity(Window& w, double opacity) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  if (!gdk) return;
  // On the toplevel's own window: GTK paints an RGBA window's opacity into its pixels instead,
  // which would repaint the whole window when the veil lifts.
  gdk_window_set_opacity(gdk, opacity);
  // Sent now: a caller may grab the screen before the loop runs again.
  gdk_display_flush(gtk_widget_get_display(w.widget));
}

void lift(Window& w, const char* why) {
  if (!w.veiled) return;
  log::debug(kLog, "window {} unveiled: {}", w.label, why);
  auto lifted = std::move(w.veil_lifted);
  end_veil(w);
  if (lifted) lifted();
}

void end_cover_paint_wait(Window& w) {
  if (!w.veil_paint_clock) return;
  g_signal_handler_disconnect(w.veil_paint_clock, std::exchange(w.veil_paint_handler, 0));
  g_object_unref(std::exchange(w.veil_paint_clock, nullptr));
}

void on_frame_gone_out(GdkFrameClock*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The window's pixels hold a frame's drawing once the next frame has gone out.
  if (!frozen_cover_drawn(GTK_WIDGET(w->view)) || !std::exchange(w->veil_cover_frame_gone, true))
    return gtk_widget_queue_draw(GTK_WIDGET(w->view));
  end_cover_paint_wait(*w);
  lift(*w, "its page's picture was not seen in time");
}

// The page has not shown the capture's marker in time: the window shows with the frozen cover
// over its page, which may still hold an earlier capture's picture. A late loop runs the limit
// ahead of the cover's first drawing (the toolkit draws at a lower priority than timers): the
// veil lifts once the window's pixels hold the cover.
gboolean on_veil_limit(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->veil_limit = 0;  // the source ends with this call
  GdkWindow* gdk = gtk_widget_get_window(w->widget);
  GdkFrameClock* clock = gdk ? gdk_window_get_frame_clock(gdk) : nullptr;
  if (!clock) {
    lift(*w, "its page's picture was not seen in time");
    return G_SOURCE_REMOVE;
  }
  w->veil_cover_frame_gone = false;
  w->veil_paint_clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  w->veil_paint_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(&on_frame_gone_out), w);
  gtk_widget_queue_draw(GTK_WIDGET(w->view));
  return G_SOURCE_REMOVE;
}

void set_empty_input_shape(Window& w) {
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(w.widget, empty);
  cairo_region_destroy(empty);
}

// The window's outline: empty, or back to the whole window. Set on the server at once, not
// through the toolkit, which applies an unmapped window's shape only as it maps it.
void set_bounding_shape(Window& w, bool empty) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  if (empty) {
    XShapeCombineRectangles(display, GDK_WINDOW_XID(gdk), ShapeBounding, 0, 0, nullptr, 0, ShapeSet, YXBanded);
  } else {
    XShapeCombineMask(display, GDK_WINDOW_XID(gdk), ShapeBounding, 0, 0, None, ShapeSet);
  }
}

// The window manager frames the window as it maps it, and gives the frame the window's input
// shape only when told of a change: an empty shape set before the map left the frame taking the
// pointer over the whole screen. Set again once mapped, the change reaches the frame. Until then
// the frame takes its outline from the window's, which the manager reads as it maps it: an empty
// one leaves the frame taking no input either, however late the loop comes back to this handler.
gboolean on_veiled_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  g_signal_handler_disconnect(widget, std::exchange(w->veil_map_handler, 0));
  if (w->veiled) {
    gtk_widget_input_shape_combine_region(w->widget, nullptr);
    set_empty_input_shape(*w);
  }
  // After the input shape: the manager hears of the two in this order.
  set_bounding_shape(*w, false);
  return FALSE;
}

}  // namespace

bool can_veil(Window& w) {
  // Without a compositor the opacity means nothing: the window would be on the screen.
  return gdk_screen_is_composited(gtk_widget_get_screen(w.widget)) && gtk_widget_get_window(w.widget);
}

void make_unseen(Window& w) {
  set_empty_input_shape(w);
  if (!w.veil_map_handler) {
    set_bounding_shape(w, true);
    w.veil_map_handler = g_signal_connect(w.widget, "map-event", G_CALLBACK(&on_veiled_map), &w);
  }
  set_opacity(w, 0.0);
  w.unseen_until_mapped = false;
  // A fresh veil: a lift still waiting (an earlier cover's) no longer comes.
  if (w.veil_limit) g_source_remove(w.veil_limit);
  w.veil_limit = 0;
  w.veil_lifted = nullptr;
  w.cover_marked = false;
  end_cover_paint_wait(w);
}

void lift_veil_when_marked(Window& w, std::chrono::milliseconds at_latest, std::function<void()> lifted) {
  if (!w.veiled) {
    if (lifted) lifted();
    return;
  }
  w.veil_lifted = std::move(lifted);
  if (w.cover_marked) return lift(w, "its page shows the frozen cover's marker");
  if (!w.veil_limit && !w.veil_paint_clock)
    w.veil_limit = g_timeout_add(guint(std::max<long long>(at_latest.count(), 0)), &on_veil_limit, &w);
}

void veil_cover_marked(Window& w) {
  w.cover_marked = true;
  if (w.veil_lifted) lift(w, "its page shows the frozen cover's marker");
}

void veil_cover_given(Window& w) { w.cover_marked = false; }

void drop_veil_waits(Window& w) {
  if (w.veil_limit) g_source_remove(w.veil_limit);
  w.veil_limit = 0;
  end_cover_paint_wait(w);
}

namespace {

// The veil's state goes; whether the window was veiled.
bool drop_veil(Window& w) {
  if (w.veil_map_handler) {
    g_signal_handler_disconnect(w.widget, std::exchange(w.veil_map_handler, 0));
    set_bounding_shape(w, false);
  }
  drop_veil_waits(w);
  w.veil_lifted = nullptr;
  return std::exchange(w.veiled, false);
}

}  // namespace

void end_veil(Window& w) {
  if (drop_veil(w) || std::exchange(w.unseen_until_mapped, false)) set_opacity(w, 1.0);
}

void end_veil_on_hide(Window& w) {
  if (drop_veil(w)) w.unseen_until_mapped = true;
}

void seen_again_before_map(Window& w) {
  if (std::exchange(w.unseen_until_mapped, false)) set_opacity(w, 1.0);
}

}  // namespace scorvel::platform::linux_backend
