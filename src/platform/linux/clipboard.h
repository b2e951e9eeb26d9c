#pragma once
// The clipboard through GTK, owned on the UI thread (other threads go through the host's
// run_and_wait). Reading asks for the targets, then an image target's bytes, without a nested
// loop, and decodes them on GLib's worker pool (refusing an image beyond the limits from its
// header) to top-down B, G, R, A rows whatever their row stride and whether or not they have alpha. Writing takes ownership of the CLIPBOARD selection
// with "image/png" and "image/bmp"; adding a file takes it again with the same image plus
// "text/uri-list" and "x-special/gnome-copied-files", only while the program still owns the
// selection with that image. Paste requests are answered on the UI thread from the image itself.

#include <atomic>
#include <optional>
#include <span>
#include <string>

#include "platform/clipboard.h"
#include "platform/host.h"

namespace scorvel::platform::linux_backend {

class LinuxClipboard final : public Clipboard {
 public:
  explicit LinuxClipboard(Host& host) : host_(host) {}
  ~LinuxClipboard() override;
  std::expected<void, ClipboardFailure> set_image(std::shared_ptr<const ClipboardImage> image) override;
  std::expected<void, ClipboardFailure> add_file(const std::shared_ptr<const ClipboardImage>& image,
                                                 const std::filesystem::path& file,
                                                 const std::function<bool()>& still_ours) override;
  void read_image(const ImageLimits& limits, const ClipboardReadTimeouts& timeouts,
                  std::function<void(ClipboardImageRead)> done) override;
  std::uint64_t sequence_number() override { return sequence_.load(); }
  void hand_over() override;

  struct Content;  // what the selection offers while the program owns it

 private:
  // UI thread: takes the selection with `content` (owned by GTK from then on); false when the
  // selection could not be taken (`content` is then deleted).
  bool own(Content* content);

 public:
  // release(): the selection no longer holds `content`.
  void forget(Content* content);

 private:

  Host& host_;
  std::atomic<std::uint64_t> sequence_{1};
  Content* owned_ = nullptr;  // UI thread only; null when another program owns the selection
};

// A GdkPixbuf's pixels as B, G, R, A rows: `channels` 3 or 4 bytes per pixel, rows `stride`
// bytes apart; three channels get alpha 255. Exposed for tests.
BgraImage bgra_from_rows(const std::uint8_t* pixels, int width, int height, int stride, int channels);

// Decodes an image's bytes to B, G, R, A rows by the format they are, whatever their type is
// called: only PNG, BMP, JPEG, GIF and TIFF, refused from their header when beyond the limits.
ClipboardImageRead decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits);

// The bytes offered for "image/bmp": a 14-byte BITMAPFILEHEADER in front of the packed bitmap.
std::vector<std::uint8_t> bmp_file_from_dib(std::span<const std::uint8_t> dib);

}  // namespace scorvel::platform::linux_backend
