/*
 * Takes an image as encoded bytes, decoded pixels or a packed bitmap, and brings all three to one
 * WrittenImage that holds both a bitmap and PNG bytes. That object goes to set_clipboard_image,
 * which numbers the write, puts the image on the clipboard and starts a job with the same object
 * and number. The job clears out old files, writes the PNG and adds it to the clipboard. Both
 * stages share the writer's generation counter: a job whose number is no longer the counter's
 * value has been overtaken, and drops its file.
 */
#include "clipboard/clipboard_writer.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <system_error>

#include "clipboard/packed_dib.h"
#include "platform/file.h"
#include "util/log.h"
#include "util/pixel_buffers.h"
#include "util/utf.h"

namespace scorvel::clipboard {

namespace fs = std::filesystem;

namespace {

using platform::ClipboardFailure;

// Why the worker gave up on a step; logged, never reported to the caller.
struct Skip {
  std::string reason;
};

}  // namespace

ClipboardWriter& clipboard_writer(shell::App& app) {
  if (auto* writer = app.try_state<ClipboardWriter>()) return *writer;
  app.manage(std::make_unique<ClipboardWriter>());
  return app.state<ClipboardWriter>();
}

// The PNG bytes sit behind their own shared pointer, so a holder of png() can outlive the image;
// the span from dib() cannot.
WrittenImage::WrittenImage(std::vector<std::uint8_t> dib, std::vector<std::uint8_t> png)
    : dib_(std::move(dib)), png_(std::make_shared<const std::vector<std::uint8_t>>(std::move(png))) {}

WrittenImage::~WrittenImage() { util::pixel_buffers().give_back(std::move(dib_)); }

namespace {

// Zero sizes are refused, and so are those above INT32_MAX, because a bitmap header stores width
// and height as signed 32-bit numbers.
bool valid_size(const png::Image& image) {
  return image.width != 0 && image.height != 0 && image.width <= INT32_MAX && image.height <= INT32_MAX;
}

std::expected<std::vector<std::uint8_t>, std::string> encoded(const png::Image& image) {
  return encode_png(image.rgba, image.width, image.height);
}

}  // namespace

std::expected<void, std::string> copy_png_to_clipboard(shell::App& app, std::span<const std::uint8_t> bytes) {
  auto image = png::decode_image(bytes);
  if (!image) return std::unexpected(fmt::format("Failed to decode image for clipboard: {}", image.error()));
  // The size is not checked on this path because copy_image_to_clipboard does it; the other path
  // checks before it encodes.
  if (png::is_png(bytes)) return copy_image_to_clipboard(app, *image, {bytes.begin(), bytes.end()});
  // Not a PNG (a BMP): the ".png" file gets the image encoded as PNG, not these bytes.
  if (!valid_size(*image)) return std::unexpected(std::string("Invalid image size"));
  auto png = encoded(*image);
  if (!png) return std::unexpected(std::move(png.error()));
  return copy_image_to_clipboard(app, *image, std::move(*png));
}

std::expected<void, std::string> copy_image_to_clipboard(shell::App& app, const png::Image& image,
                                                         std::vector<std::uint8_t> png) {
  if (!valid_size(image)) return std::unexpected(std::string("Invalid image size"));
  auto dib = packed_dib_from_rgba(image.rgba, image.width, image.height);
  return set_clipboard_image(app, std::make_shared<WrittenImage>(std::move(dib), std::move(png)));
}

// The bitmap goes to the clipboard as given; its decoded pixels serve only to make the PNG. A
// bitmap that cannot be decoded fails here, before the write is counted, so an earlier write's
// worker carries on.
std::expected<void, std::string> copy_dib_to_clipboard(shell::App& app, std::vector<std::uint8_t> dib) {
  auto rgba = rgba_from_packed_dib(dib);
  if (!rgba) return std::unexpected(std::move(rgba.error()));
  auto png = encoded(*rgba);
  if (!png) return std::unexpected(std::move(png.error()));
  return set_clipboard_image(app, std::make_shared<WrittenImage>(std::move(dib), std::move(*png)));
}

std::expected<void, std::string> set_clipboard_image(shell::App& app, std::shared_ptr<const WrittenImage> image) {
  auto& writer = clipboard_writer(app);
  // Counted first, even when the rest fails, so any worker of an earlier write stops.
  const std::uint64_t n = ++writer.generation;
  platform::Clipboard* clipboard = app.platform().clipboard;
  bool written = false;
  // With no clipboard the loop never runs and the call ends as a failed open. With the default
  // timings a clipboard that stays busy costs the caller 8 pauses of 8 ms, 64 ms in all.
  for (int attempt = 0; clipboard && attempt < writer.timings.open_attempts; ++attempt) {
    auto set = clipboard->set_image(image);
    if (set) {
      written = true;
      break;
    }
    // A refusal ends the write at once; other failures are tried again.
    if (set.error() == ClipboardFailure::Refused) return std::unexpected(std::string("SetClipboardData(CF_DIB) failed"));
    app.sleep_for(writer.timings.open_retry);
  }
  if (!written) return std::unexpected(std::string("OpenClipboard failed"));
  auto started = app.start_named_job(std::string(kFileWorkerName), [handle = app.handle(), image, n] {
    if (auto lease = handle.lease()) clipboard_file_worker(*lease, image, n);
  });
  // An error here concerns only the file: the image is already on the clipboard.
  if (!started) return std::unexpected(fmt::format("Failed to start clipboard file worker: {}", started.error()));
  return {};
}

// With n = 3 and latest = 5, the files numbered 3, 4 and 5 stay, while 2 goes, and so does 9, a
// number this run has not reached.
bool is_stale_clipboard_file(std::string_view name, std::uint64_t n, std::uint64_t latest) {
  if (!utf::is_valid_utf8(name) || !name.starts_with("Tindrelo_")) return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (extension != "png" && extension != "bmp") return false;
  if (name == fmt::format("Tindrelo_clip_{}.png", n)) return false;
  // A newer write's file of this run may be on the clipboard already: it is that write's to keep.
  constexpr std::string_view kClip = "Tindrelo_clip_";
  if (name.starts_with(kClip) && extension == "png") {
    // The prefix holds no dot, so the last dot lies at or after its end and the length cannot wrap
    // below zero. Digits that are missing, overflow or have other characters after them leave the
    // file stale.
    const std::string_view digits = name.substr(kClip.size(), dot - kClip.size());
    std::uint64_t k = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
    if (ec == std::errc() && end == digits.data() + digits.size() && k > n && k <= latest) return false;
  }
  return true;
}

void clipboard_file_worker(shell::App& app, std::shared_ptr<const WrittenImage> image, std::uint64_t n) {
  auto& writer = clipboard_writer(app);
  auto current = [&] { return writer.generation.load() == n; };
  // A newer write may have begun before this thread got to run.
  if (!current()) return;

  const auto png = image->png();
  if (!png) return;

  platform::System* system = app.platform().system;
  if (!system) return;
  auto folder = platform::temp_image_folder(*system);
  if (!folder) return;  // "Failed to create temp dir"
  const std::string name = fmt::format("Tindrelo_clip_{}.png", n);
  const fs::path path = *folder / name;

  std::error_code ec;
  // An error while listing only ends the sweep; the new file is still written. The counter is read
  // afresh for each entry, so the file of a write that begins meanwhile is kept.
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_stale_clipboard_file(it->path().filename().native(), n, writer.generation.load()))
      platform::remove_file(it->path());
  }

  if (auto written = platform::write_private_file(path, *png); !written) {
    // A write that failed after opening may leave a partial file behind.
    if (written.error().opened) platform::remove_file(path);
    return;  // "Failed to write clipboard PNG"
  }
  // Writing the file takes time, so the number is checked again before the clipboard is touched.
  if (!current()) {
    platform::remove_file(path);
    return;
  }

  auto append = [&]() -> std::expected<void, Skip> {
    platform::Clipboard* clipboard = app.platform().clipboard;
    for (int attempt = 0; clipboard && attempt < writer.timings.open_attempts; ++attempt) {
      if (!current()) return std::unexpected(Skip{"clipboard generation superseded"});
      auto added = clipboard->add_file(image, path, current);
      if (added) return {};
      switch (added.error()) {
        case ClipboardFailure::NotOurs:
          return std::unexpected(Skip{current() ? "the clipboard no longer holds this image"
                                                : "clipboard generation superseded"});
        case ClipboardFailure::Refused:
          return std::unexpected(Skip{"SetClipboardData(CF_HDROP) failed"});
        case ClipboardFailure::Busy:
          // The break leaves only the switch, so the loop goes on to its next try.
          app.sleep_for(writer.timings.open_retry);
          break;
      }
    }
    return std::unexpected(Skip{"OpenClipboard failed while appending CF_HDROP"});
  };
  if (auto appended = append(); !appended) {
    log::debug(log::target::clipboard, "clipboard HDROP append skipped: {}", appended.error().reason);
    // The file was not added to the clipboard, so it is removed. After a success it stays, since
    // the clipboard now refers to it, until a later write's sweep.
    platform::remove_file(path);
  }
}

}  // namespace scorvel::clipboard
