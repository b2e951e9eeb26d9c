#include "platform/linux/frozen_cover.h"

#include <cairo.h>

#include <memory>
#include <utility>

#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr const char* kFrameKey = "scorvel-frozen-frame";
constexpr const char* kHandlerKey = "scorvel-frozen-frame-handler";

// The shown frame and the surface over its memory; dropped together when the picture goes.
struct ShownFrame {
  FrozenFrame frame;
  cairo_surface_t* surface = nullptr;
  ~ShownFrame() {
    if (surface) cairo_surface_destroy(surface);
  }
};

gboolean paint_after_view(GtkWidget* view, cairo_t* cr, gpointer) {
  auto* shown = static_cast<ShownFrame*>(g_object_get_data(G_OBJECT(view), kFrameKey));
  if (!shown) return FALSE;
  // One frame pixel per device pixel, whatever the window's scale.
  const int scale = gtk_widget_get_scale_factor(view);
  cairo_surface_set_device_scale(shown->surface, scale, scale);
  const FrozenFrame& frame = shown->frame;
  const double x = double(frame.x) / scale, y = double(frame.y) / scale;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, double(frame.width) / scale, double(frame.height) / scale);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, shown->surface, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

void show_frozen_cover(GtkWidget* view, FrozenFrame frame) {
  if (!view || !frozen_frame_fits(frame)) {
    log::debug("scorvel_shell", "frozen cover refused: {}x{} frame", frame.width, frame.height);
    return;
  }
  auto shown = std::make_unique<ShownFrame>();
  shown->frame = std::move(frame);
  // cairo only reads the pixels: they stay the frame's, shared and unchanged.
  auto* data = const_cast<unsigned char*>(shown->frame.pixels->data());
  shown->surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, shown->frame.width,
                                                       shown->frame.height, shown->frame.stride);
  if (cairo_surface_status(shown->surface) != CAIRO_STATUS_SUCCESS) {
    log::debug("scorvel_shell", "frozen cover refused: {}", cairo_status_to_string(cairo_surface_status(shown->surface)));
    return;
  }
  if (!g_object_get_data(G_OBJECT(view), kHandlerKey)) {
    g_signal_connect_after(view, "draw", G_CALLBACK(&paint_after_view), nullptr);
    g_object_set_data(G_OBJECT(view), kHandlerKey, GINT_TO_POINTER(1));
  }
  g_object_set_data_full(G_OBJECT(view), kFrameKey, shown.release(),
                         [](gpointer stored) { delete static_cast<ShownFrame*>(stored); });
  gtk_widget_queue_draw(view);
}

void hide_frozen_cover(GtkWidget* view) {
  if (!view || !g_object_get_data(G_OBJECT(view), kFrameKey)) return;
  g_object_set_data(G_OBJECT(view), kFrameKey, nullptr);
  gtk_widget_queue_draw(view);
}

}  // namespace scorvel::platform::linux_backend
