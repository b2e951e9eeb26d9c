#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

#include <algorithm>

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

std::vector<std::uint8_t> bmp_file_from_dib(std::span<const std::uint8_t> dib) {
  constexpr std::size_t kFileHeader = 14;
  std::vector<std::uint8_t> bmp(kFileHeader + dib.size());
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  // The pixels follow the info header (no colour table at 32 bits per pixel).
  const std::uint32_t info = dib.size() >= 4 ? dib[0] | (dib[1] << 8) | (dib[2] << 16) | (std::uint32_t{dib[3]} << 24) : 0;
  put32(10, static_cast<std::uint32_t>(kFileHeader + info));
  std::copy(dib.begin(), dib.end(), bmp.begin() + kFileHeader);
  return bmp;
}

struct LinuxClipboard::Content {
  LinuxClipboard* owner;
  std::shared_ptr<const ClipboardImage> image;
  std::string file_uri;  // empty before the file is offered
};

namespace {

enum Target : guint { kPng, kBmp, kUriList, kGnomeFiles };

void answer(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user_data) {
  auto* content = static_cast<LinuxClipboard::Content*>(user_data);
  const GdkAtom target = gtk_selection_data_get_target(data);
  const auto set = [&](const void* bytes, std::size_t size) {
    gtk_selection_data_set(data, target, 8, static_cast<const guchar*>(bytes), static_cast<gint>(size));
  };
  switch (info) {
    case kPng:
      // Made on first request when the writer had no PNG yet; nothing when it cannot be made.
      if (auto png = content->image->png(); png && png->size() <= G_MAXINT) set(png->data(), png->size());
      break;
    case kBmp: {
      const auto bmp = bmp_file_from_dib(content->image->dib());
      if (bmp.size() <= G_MAXINT) set(bmp.data(), bmp.size());
      break;
    }
    case kUriList: {
      const std::string list = content->file_uri + "\r\n";
      set(list.data(), list.size());
      break;
    }
    case kGnomeFiles: {
      const std::string files = "copy\n" + content->file_uri;
      set(files.data(), files.size());
      break;
    }
    default:
      break;
  }
}

void release(GtkClipboard*, gpointer user_data) {
  auto* content = static_cast<LinuxClipboard::Content*>(user_data);
  // Another owner took the selection, or the program replaced its own content.
  if (content->owner) content->owner->forget(content);
  delete content;
}

}  // namespace

void LinuxClipboard::forget(Content* content) {
  if (owned_ == content) owned_ = nullptr;
}

LinuxClipboard::~LinuxClipboard() {
  if (owned_ && host_.on_ui_thread()) {
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  } else if (owned_) {
    owned_->owner = nullptr;  // GTK keeps the content; it must not reach back here
  }
}

bool LinuxClipboard::own(Content* content) {
  static const GtkTargetEntry kTargets[] = {
      {const_cast<gchar*>("image/png"), 0, kPng},
      {const_cast<gchar*>("image/bmp"), 0, kBmp},
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeFiles},
  };
  if (!gdk_display_get_default()) {
    delete content;
    return false;
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const guint count = content->file_uri.empty() ? 2 : 4;
  // Replacing our own content releases the earlier one through release().
  if (!gtk_clipboard_set_with_data(clipboard, kTargets, count, answer, release, content)) {
    delete content;
    return false;
  }
  owned_ = content;
  // Every target may be kept by a clipboard manager when the program quits.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  ++sequence_;
  return true;
}

std::expected<void, ClipboardFailure> LinuxClipboard::set_image(std::shared_ptr<const ClipboardImage> image) {
  bool taken = false;
  const bool ran = host_.run_and_wait([&] { taken = own(new Content{this, std::move(image), {}}); });
  if (!ran) return std::unexpected(ClipboardFailure::Busy);
  if (!taken) return std::unexpected(ClipboardFailure::Refused);
  return {};
}

std::expected<void, ClipboardFailure> LinuxClipboard::add_file(const std::shared_ptr<const ClipboardImage>& image,
                                                               const std::filesystem::path& file,
                                                               const std::function<bool()>& still_ours) {
  std::expected<void, ClipboardFailure> result;
  const bool ran = host_.run_and_wait([&] {
    if (!owned_ || owned_->image != image || !still_ours()) {
      result = std::unexpected(ClipboardFailure::NotOurs);
      return;
    }
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (!uri) {
      result = std::unexpected(ClipboardFailure::Refused);
      return;
    }
    if (!own(new Content{this, image, uri})) result = std::unexpected(ClipboardFailure::Refused);
  });
  if (!ran) return std::unexpected(ClipboardFailure::Busy);
  return result;
}

void LinuxClipboard::hand_over() {
  (void)host_.run_and_wait([&] {
    if (owned_) gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  });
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
