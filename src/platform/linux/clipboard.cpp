#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

namespace scorvel::platform::linux_backend {

BgraImage bgra_from_rows(const std::uint8_t* pixels, int width, int height, int stride, int channels) {
  BgraImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + std::size_t(y) * stride;
    std::uint8_t* out = image.pixels.data() + std::size_t(y) * width * 4;
    for (int x = 0; x < width; ++x, row += channels, out += 4) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
      out[3] = channels == 4 ? row[3] : 255;
    }
  }
  return image;
}

std::expected<void, std::string> LinuxClipboard::set_image_png(std::vector<std::uint8_t>) {
  return std::unexpected(std::string("writing images to the clipboard is not available"));
}

std::expected<void, std::string> LinuxClipboard::add_file(const std::filesystem::path&) {
  return std::unexpected(std::string("writing files to the clipboard is not available"));
}

std::expected<std::optional<BgraImage>, std::string> LinuxClipboard::read_image() {
  std::expected<std::optional<BgraImage>, std::string> result = std::optional<BgraImage>{};
  const bool ran = host_.run_and_wait([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Runs the loop until the owner answers (or GTK's own timeout passes).
    g_autoptr(GdkPixbuf) pixbuf = gtk_clipboard_wait_for_image(clipboard);
    if (!pixbuf) return;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        (channels != 3 && channels != 4)) {
      result = std::unexpected(std::string("unsupported clipboard image format"));
      return;
    }
    result = std::optional<BgraImage>(bgra_from_rows(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                                                     gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                                                     channels));
  });
  if (!ran) return std::unexpected(std::string("the event loop has ended"));
  return result;
}

}  // namespace scorvel::platform::linux_backend
