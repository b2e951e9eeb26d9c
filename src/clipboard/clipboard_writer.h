#pragma once
// Every image the program copies reaches the system clipboard here, in two stages. At once, on
// the caller's thread, the image is encoded, then the clipboard is emptied and the image put on it
// (a packed bitmap, and PNG where the system offers it): a paste is always answered from bytes that
// exist, and an image that cannot be encoded leaves the clipboard as it was. Shortly afterwards, on the thread "tindrelo-clipboard-file", the
// image is written as a PNG file into the private image folder and that file is offered
// alongside the image. The file stage is abandoned as soon as a newer write of the program has
// begun or the clipboard no longer holds this write's image, so a slow file never joins a newer
// image or another program's data.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "shell/app.h"
#include "util/png_codec.h"

namespace scorvel::clipboard {

inline constexpr std::string_view kFileWorkerName = "tindrelo-clipboard-file";

struct ClipboardTimings {
  // The clipboard is tried this many times while another program holds it, with this pause after
  // every failed try.
  int open_attempts = 8;
  std::chrono::milliseconds open_retry{8};
};

// The process-wide record of the writer (managed by the application, made on first use).
struct ClipboardWriter {
  // Every write adds one before it touches the clipboard; its value numbers the write and its
  // file. Only grows.
  std::atomic<std::uint64_t> generation{0};
  ClipboardTimings timings;
};

ClipboardWriter& clipboard_writer(shell::App& app);

// One written image: its bitmap and its PNG bytes, both made before it reaches the clipboard.
// Read-only once made, so any thread reads it without a lock.
class WrittenImage final : public platform::ClipboardImage {
 public:
  WrittenImage(std::vector<std::uint8_t> dib, std::vector<std::uint8_t> png);
  // The bitmap goes back to the pixel buffers for the next copy.
  ~WrittenImage() override;
  WrittenImage(const WrittenImage&) = delete;
  WrittenImage& operator=(const WrittenImage&) = delete;

  std::span<const std::uint8_t> dib() const override { return dib_; }
  std::shared_ptr<const std::vector<std::uint8_t>> png() const override { return png_; }

 private:
  std::vector<std::uint8_t> dib_;
  std::shared_ptr<const std::vector<std::uint8_t>> png_;
};

// Copies an encoded image (PNG, or BMP). The bitmap drops the image's alpha; the file holds
// the given bytes when they are a PNG and the image encoded as PNG otherwise.
std::expected<void, std::string> copy_png_to_clipboard(shell::App& app, std::span<const std::uint8_t> bytes);
// The same for an image already decoded, with its PNG bytes (the capture copy has both).
std::expected<void, std::string> copy_image_to_clipboard(shell::App& app, const png::Image& image,
                                                         std::vector<std::uint8_t> png);
// The same for a packed bitmap (the screen copy), encoded here.
std::expected<void, std::string> copy_dib_to_clipboard(shell::App& app, std::vector<std::uint8_t> dib);

// Stage 1 for `image`, then the file worker started for it.
std::expected<void, std::string> set_clipboard_image(shell::App& app, std::shared_ptr<const WrittenImage> image);
// The file stage of write `n` (the worker thread's body).
void clipboard_file_worker(shell::App& app, std::shared_ptr<const WrittenImage> image, std::uint64_t n);

// Whether the file worker of write `n` removes `name` from the image folder: our earlier
// clipboard files ("Tindrelo_" and ".png" or ".bmp"), never its own nor a newer write's of this
// run (numbers up to `latest`).
bool is_stale_clipboard_file(std::string_view name, std::uint64_t n, std::uint64_t latest);

}  // namespace scorvel::clipboard
