// The picture becomes the toplevel's own cursor. The web view's window leaves the pointer to its
// parent wherever the page shows the default arrow (WebKit sets no cursor of its own there), so
// over those places the pointer shows this picture, made once. A CSS picture cursor instead is
// sent anew with every pointer move and made anew into an X cursor each time, which holds each
// move's ink back by a few milliseconds.

#include <gtk/gtk.h>

#include <cstddef>

#include "platform/linux/host_window.h"

namespace scorvel::platform::linux_backend {

void show_pointer_picture(Window& w, std::optional<PointerPicture> picture) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);  // realized when the window was made
  if (!gdk) return;
  const RgbaImage* image = picture ? &picture->image : nullptr;
  if (!image || image->width <= 0 || image->height <= 0 || picture->scale < 1 ||
      image->rgba.size() < static_cast<std::size_t>(image->width) * image->height * 4) {
    gdk_window_set_cursor(gdk, nullptr);
    return;
  }
  g_autoptr(GBytes) bytes = g_bytes_new(image->rgba.data(), static_cast<gsize>(image->width) * image->height * 4);
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image->width,
                                                          image->height, image->width * 4);
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, picture->scale, nullptr);
  g_autoptr(GdkCursor) cursor =
      gdk_cursor_new_from_surface(gdk_window_get_display(gdk), surface, picture->hot_x, picture->hot_y);
  cairo_surface_destroy(surface);
  gdk_window_set_cursor(gdk, cursor);
}

}  // namespace scorvel::platform::linux_backend
