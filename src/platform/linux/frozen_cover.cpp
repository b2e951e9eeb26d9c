#include "platform/linux/frozen_cover.h"

#include <cairo.h>

#include <memory>
#include <utility>

#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr const char* kFrameKey = "scorvel-frozen-frame";

// The shown frame and the surface over its memory; dropped together when the cover hides.
struct ShownFrame {
  FrozenFrame frame;
  cairo_surface_t* surface = nullptr;
  ~ShownFrame() {
    if (surface) cairo_surface_destroy(surface);
  }
};

gboolean on_draw(GtkWidget* cover, cairo_t* cr, gpointer) {
  auto* shown = static_cast<ShownFrame*>(g_object_get_data(G_OBJECT(cover), kFrameKey));
  if (!shown) return FALSE;
  // One frame pixel per device pixel, whatever the window's scale.
  const int scale = gtk_widget_get_scale_factor(cover);
  cairo_surface_set_device_scale(shown->surface, scale, scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, shown->surface, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

void show_frozen_cover(GtkWidget* overlay, GtkWidget*& cover, FrozenFrame frame) {
  if (!overlay || !frozen_frame_fits(frame)) {
    log::debug("scorvel_shell", "frozen cover refused: {}x{} frame", frame.width, frame.height);
    return;
  }
  if (!cover) {
    cover = gtk_drawing_area_new();
    // Without a window of its own: the overlay's pass-through window lets input through to the
    // view, but a child window of it would still take the input.
    gtk_widget_set_has_window(cover, FALSE);
    gtk_widget_set_halign(cover, GTK_ALIGN_FILL);
    gtk_widget_set_valign(cover, GTK_ALIGN_FILL);
    g_signal_connect(cover, "draw", G_CALLBACK(&on_draw), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cover);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), cover, TRUE);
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
  g_object_set_data_full(G_OBJECT(cover), kFrameKey, shown.release(),
                         [](gpointer data) { delete static_cast<ShownFrame*>(data); });
  gtk_widget_show(cover);
  gtk_widget_queue_draw(cover);
}

void hide_frozen_cover(GtkWidget* cover) {
  if (!cover) return;
  gtk_widget_hide(cover);
  g_object_set_data(G_OBJECT(cover), kFrameKey, nullptr);
}

}  // namespace scorvel::platform::linux_backend
