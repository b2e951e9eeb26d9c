// The paint hold: shown from hidden, a window's view leaves its page undrawn until the page
// reports a frame drawn at the shown size (WebWindowOptions::paint_when_drawn), or the limit passes.

#include <string>
#include <utility>

#include "platform/linux/gtk_compat.h"
#include "platform/linux/host_window.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr std::string_view kLog = "scorvel_shell";
constexpr char kHeldWindowKey[] = "scorvel-paint-when-drawn";
constexpr guint kPaintHoldLimitMs = 1000;

// WebKit's drawing of a view whose size changed since the web process last painted waits for
// that process to paint at the new size (up to half a second, on the UI thread). A held view
// draws nothing of its page (native layers over it still draw) and asks the page instead to
// report, after its next two frames, that the web process has sent a frame at this size; the
// report comes through the same channel after that frame, so WebKit holds it once released.
gboolean draw_unless_held(GtkWidget* view, cairo_t* cr) {
  auto* w = static_cast<Window*>(g_object_get_data(G_OBJECT(view), kHeldWindowKey));
  if (w && w->paint_held()) {
    if (!w->frame_asked) {
      w->frame_asked = true;
      // One function for every hold, its number an argument: the engine keeps every distinct
      // script it compiled.
      static constexpr std::string_view kBody =
          "requestAnimationFrame(() => requestAnimationFrame(() => "
          "window.webkit.messageHandlers['frame-drawn'].postMessage(hold)));";
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&builder, "{sv}", "hold", g_variant_new_string(std::to_string(w->paint_hold).c_str()));
      g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
      webkit_web_view_call_async_javascript_function(w->view, kBody.data(), static_cast<gssize>(kBody.size()),
                                                     arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return FALSE;
  }
  gboolean handled = FALSE;
  g_signal_chain_from_overridden_handler(view, cr, &handled);
  return handled;
}

void release_paint(Window& w) {
  if (!w.paint_held()) return;
  g_source_remove(w.paint_hold_limit);
  w.paint_hold_limit = 0;
  gtk_widget_queue_draw(GTK_WIDGET(w.view));
}

gboolean on_paint_hold_limit(gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The source ends with this call: only the drawing is released here.
  w->paint_hold_limit = 0;
  log::debug(kLog, "window {} drawn without its page's frame report", w->label);
  gtk_widget_queue_draw(GTK_WIDGET(w->view));
  return G_SOURCE_REMOVE;
}

void on_frame_drawn(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* w = static_cast<Window*>(data);
  JSCValue* value = compat::javascript_result_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  GOwned<char> text(jsc_value_to_string(value));
  if (w->paint_held() && std::to_string(w->paint_hold) == text.get()) release_paint(*w);
}

}  // namespace

void enable_paint_hold(Window& w) {
  // Once for all views: their drawing goes through draw_unless_held, which asks WebKit to draw
  // only views that are not held.
  static const bool overridden = [] {
    g_signal_override_class_handler("draw", WEBKIT_TYPE_WEB_VIEW, G_CALLBACK(&draw_unless_held));
    return true;
  }();
  (void)overridden;
  w.paint_when_drawn = true;
  g_object_set_data(G_OBJECT(w.view), kHeldWindowKey, &w);
  g_signal_connect(w.content.get(), "script-message-received::frame-drawn", G_CALLBACK(&on_frame_drawn), &w);
}

void hold_paint(Window& w) {
  if (w.paint_hold_limit) g_source_remove(w.paint_hold_limit);
  w.frame_asked = false;
  ++w.paint_hold;
  // A page that never reports (a busy or ended web process) is drawn after this anyway.
  w.paint_hold_limit = g_timeout_add(kPaintHoldLimitMs, &on_paint_hold_limit, &w);
}

void drop_paint_hold(Window& w) {
  if (!w.paint_when_drawn) return;
  webkit_user_content_manager_unregister_script_message_handler(w.content.get(), "frame-drawn");
  g_object_set_data(G_OBJECT(w.view), kHeldWindowKey, nullptr);
  if (w.paint_hold_limit) g_source_remove(std::exchange(w.paint_hold_limit, 0));
}

}  // namespace scorvel::platform::linux_backend
