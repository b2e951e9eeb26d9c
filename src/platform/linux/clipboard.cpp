#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/image_header.h"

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

namespace {

// One read in flight: answered once, by the owner's image, by what it lacks, or by the timeout,
// whichever comes first; what arrives after that is dropped.
struct PendingRead {
  ImageLimits limits;
  ClipboardReadTimeouts timeouts;
  std::function<void(ClipboardImageRead)> done;
  guint timeout_source = 0;
  bool offered = false;  // the owner offers an image: its bytes are on their way
  bool answered = false;

  void stop_timer() {
    if (timeout_source != 0) g_source_remove(timeout_source);
    timeout_source = 0;
  }
  void answer(ClipboardImageRead result) {
    if (answered) return;
    answered = true;
    stop_timer();
    auto callback = std::move(done);
    callback(std::move(result));
  }
};
using PendingReadRef = std::shared_ptr<PendingRead>;

// Each GTK callback holds a reference of its own.
gpointer hold(const PendingReadRef& read) { return new PendingReadRef(read); }
PendingReadRef take(gpointer data) {
  std::unique_ptr<PendingReadRef> box(static_cast<PendingReadRef*>(data));
  return *box;
}

ClipboardImageRead unavailable(std::string text) {
  return std::unexpected(ClipboardReadFailure{ClipboardReadFailure::Kind::Unavailable, std::move(text)});
}

ClipboardImageRead unreadable(std::string text) {
  return std::unexpected(ClipboardReadFailure{ClipboardReadFailure::Kind::Unreadable, std::move(text)});
}

// The image target to ask for: PNG first, then the other formats whose size is read up front;
// any other image type is asked for too, and its bytes decide what it is.
std::optional<std::string> image_target(const GdkAtom* targets, gint count) {
  std::vector<std::string> names;
  for (gint i = 0; i < count; ++i) {
    g_autofree gchar* name = gdk_atom_name(targets[i]);
    if (name) names.emplace_back(name);
  }
  for (const char* preferred : {"image/png", "image/bmp", "image/x-bmp", "image/jpeg", "image/tiff", "image/gif"}) {
    if (std::ranges::find(names, preferred) != names.end()) return std::string(preferred);
  }
  for (const auto& name : names) {
    if (name.starts_with("image/")) return name;
  }
  return std::nullopt;
}

struct SizeCheck {
  ImageLimits limits;
  std::uint64_t width = 0, height = 0;
  bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->width = static_cast<std::uint64_t>(std::max(width, 0));
  check->height = static_cast<std::uint64_t>(std::max(height, 0));
  check->too_large = check->width > check->limits.max_side || check->height > check->limits.max_side ||
                     check->width * check->height > check->limits.max_pixels;
  // Nothing of a refused image is worth a full-size bitmap.
  if (check->too_large) gdk_pixbuf_loader_set_size(loader, 1, 1);
}

constexpr std::string_view kUnknownFormat = "the image cannot be decoded: it is none of PNG, BMP, JPEG, GIF and TIFF";

// The decoder each format whose header is read goes to; any other format is refused unread.
const char* loader_type(image_header::Format format) {
  switch (format) {
    case image_header::Format::Png: return "png";
    case image_header::Format::Bmp: return "bmp";
    case image_header::Format::Jpeg: return "jpeg";
    case image_header::Format::Gif: return "gif";
    case image_header::Format::Tiff: return "tiff";
  }
  return "png";
}

}  // namespace

// Decodes the clipboard's bytes, refusing an image beyond the limits from its header before its
// pixels are decoded. Only formats whose header states their size are decoded (a GIF, TIFF or
// SVG decoder makes its whole bitmap, or runs the image's filters, before anything can stop it),
// each by the decoder of the format its bytes are, whatever type the owner called them; the
// loader's own size report stays as a second guard. Any thread: it touches nothing but its own loader.
ClipboardImageRead decode_image(std::span<const std::uint8_t> data, const ImageLimits& limits) {
  const guchar* bytes = data.data();
  const gsize size = data.size();
  SizeCheck check{limits};
  const auto stated = image_header::read(data);
  if (!stated) return unreadable(std::string(kUnknownFormat));
  if (!image_header::within(stated->width, stated->height, limits.max_side, limits.max_pixels))
    return std::unexpected(ClipboardReadFailure{ClipboardReadFailure::Kind::TooLarge, {}, stated->width, stated->height});
  GError* error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(loader_type(stated->format), &error);
  if (!loader) {
    std::string text = std::string("the image cannot be decoded: ") + (error ? error->message : "no decoder");
    g_clear_error(&error);
    return unreadable(std::move(text));
  }
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &check);
  constexpr gsize kChunk = 64 * 1024;
  bool written = true;
  for (gsize at = 0; at < size && !check.too_large && written; at += kChunk)
    written = gdk_pixbuf_loader_write(loader, bytes + at, std::min(kChunk, size - at), &error);
  const bool closed = gdk_pixbuf_loader_close(loader, written && !check.too_large ? &error : nullptr);
  if (check.too_large) {
    g_clear_error(&error);
    return std::unexpected(ClipboardReadFailure{ClipboardReadFailure::Kind::TooLarge, {}, check.width, check.height});
  }
  if (!written || !closed) {
    std::string text = std::string("the image cannot be decoded: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return unreadable(std::move(text));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
  if (!pixbuf) return unreadable("the image cannot be decoded");
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      (channels != 3 && channels != 4))
    return unreadable("its format is not supported");
  return std::optional<BgraImage>(bgra_from_rows(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                                                 gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                                                 channels));
}

namespace {

// The owner's bytes, decoded on GLib's worker pool: an image near the size limit takes seconds.
struct DecodeJob {
  GBytes* bytes;
  ImageLimits limits;
  ClipboardImageRead result = std::optional<BgraImage>{};
};

void decode_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<DecodeJob*>(data);
  gsize size = 0;
  const auto* bytes = static_cast<const guchar*>(g_bytes_get_data(job->bytes, &size));
  job->result = decode_image({bytes, size}, job->limits);
  g_clear_pointer(&job->bytes, g_bytes_unref);  // the encoded copy is not needed beside the pixels
  g_task_return_boolean(task, TRUE);
}

void on_decoded(GObject*, GAsyncResult* result, gpointer user_data) {
  PendingReadRef read = take(user_data);
  auto* job = static_cast<DecodeJob*>(g_task_get_task_data(G_TASK(result)));
  read->answer(std::move(job->result));
}

void decode_later(const PendingReadRef& read, const guchar* bytes, gsize size) {
  auto* job = new DecodeJob{g_bytes_new(bytes, size), read->limits};
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, on_decoded, hold(read));
  g_task_set_task_data(task, job, [](gpointer data) {
    auto* done = static_cast<DecodeJob*>(data);
    if (done->bytes) g_bytes_unref(done->bytes);
    delete done;
  });
  g_task_run_in_thread(task, decode_on_worker);
}

gboolean on_read_timeout(gpointer data);

// (Re)arms the read's one timer.
void arm_timer(const PendingReadRef& read, std::chrono::milliseconds after) {
  read->stop_timer();
  read->timeout_source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(after.count(), 0)),
                                            on_read_timeout, hold(read),
                                            [](gpointer data) { delete static_cast<PendingReadRef*>(data); });
}

struct ContentsRequest {
  PendingReadRef read;
};

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
  std::unique_ptr<ContentsRequest> request(static_cast<ContentsRequest*>(user_data));
  auto& read = request->read;
  if (read->answered) return;
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0) {
    read->answer(std::optional<BgraImage>{});
    return;
  }
  // The owner has answered: the decoding is the program's own work and runs to its end.
  read->stop_timer();
  decode_later(read, gtk_selection_data_get_data(data), static_cast<gsize>(length));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer user_data) {
  PendingReadRef read = take(user_data);
  if (read->answered) return;
  auto target = targets ? image_target(targets, count) : std::nullopt;
  if (!target) {
    read->answer(std::optional<BgraImage>{});
    return;
  }
  // An image is offered: from here its bytes have the transfer's time to arrive.
  read->offered = true;
  arm_timer(read, read->timeouts.transfer);
  auto* request = new ContentsRequest{read};
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern(target->c_str(), FALSE), on_contents, request);
}

gboolean on_read_timeout(gpointer data) {
  const PendingReadRef& read = *static_cast<PendingReadRef*>(data);
  read->timeout_source = 0;  // this source ends here
  if (read->offered) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(read->timeouts.transfer).count();
    read->answer(unreadable("its owner did not send all of it within " + std::to_string(seconds) + " s"));
  } else {
    read->answer(unavailable("the clipboard owner did not answer in time"));
  }
  return G_SOURCE_REMOVE;
}

void start_read(const ImageLimits& limits, const ClipboardReadTimeouts& timeouts,
                std::function<void(ClipboardImageRead)> done) {
  auto read = std::make_shared<PendingRead>(PendingRead{limits, timeouts, std::move(done)});
  if (!gdk_display_get_default()) {
    read->answer(unavailable("no display"));
    return;
  }
  arm_timer(read, timeouts.answer);
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets, hold(read));
}

}  // namespace

void LinuxClipboard::read_image(const ImageLimits& limits, const ClipboardReadTimeouts& timeouts,
                                std::function<void(ClipboardImageRead)> done) {
  if (host_.on_ui_thread()) {
    start_read(limits, timeouts, std::move(done));
    return;
  }
  host_.post([limits, timeouts, done = std::move(done)]() mutable { start_read(limits, timeouts, std::move(done)); });
}

}  // namespace scorvel::platform::linux_backend
