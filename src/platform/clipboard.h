#pragma once
// The system clipboard.
//
// Writing comes in two stages that mirror what other programs expect of a copied image: first
// the image alone (as a bitmap and as PNG), then, once its PNG file exists, the same image with a
// file offer added. The clipboard writer (clipboard/) decides when; a backend only carries out
// one stage at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/screen_grab.h"

namespace scorvel::platform {

// One copied image as the clipboard writer hands it over. Shared: the backend keeps it while the
// program owns the clipboard and reads it from the UI thread when another program asks.
class ClipboardImage {
 public:
  virtual ~ClipboardImage() = default;
  // A packed device-independent bitmap: the 40-byte header, then 32-bit rows, bottom row first,
  // blue, green, red, fourth byte.
  virtual std::span<const std::uint8_t> dib() const = 0;
  // The image as PNG bytes, made before the image reached the clipboard (a paste never waits for
  // an encoder). Any thread.
  virtual std::shared_ptr<const std::vector<std::uint8_t>> png() const = 0;
};

// The largest clipboard image a reader takes: each side, and the pixels in all.
struct ImageLimits {
  std::uint64_t max_side = 0;
  std::uint64_t max_pixels = 0;
};

// How long a read waits for the clipboard's owner: to say what it offers, then, once it offers an
// image, to send all of the image (a large one comes in many pieces).
struct ClipboardReadTimeouts {
  std::chrono::milliseconds answer{0};
  std::chrono::milliseconds transfer{0};
};

struct ClipboardReadFailure {
  enum class Kind {
    Unavailable,  // the owner did not say in time what it offers, or offers no image it sends
    TooLarge,     // beyond the limits, found before the image was decoded
    Unreadable,   // an image is offered but did not arrive whole in time, or cannot be decoded
  } kind;
  std::string text;  // Unavailable, Unreadable: what went wrong
  std::uint64_t width = 0, height = 0;  // TooLarge: the image's size
};
// The clipboard's image, none when it holds no image, or why it could not be taken.
using ClipboardImageRead = std::expected<std::optional<BgraImage>, ClipboardReadFailure>;

enum class ClipboardFailure {
  Busy,     // another program holds the clipboard open: try again shortly
  Refused,  // the system did not take the data
  NotOurs,  // (adding a file) the clipboard no longer holds our image
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Empties the clipboard and puts `image` on it. Any thread.
  virtual std::expected<void, ClipboardFailure> set_image(std::shared_ptr<const ClipboardImage> image) = 0;
  // Offers `file` (the image's PNG file) alongside `image`, keeping the image on the clipboard.
  // Only while the clipboard still holds `image` as the program put it there and `still_ours()`
  // holds, checked with the clipboard in hand; otherwise NotOurs and nothing changes. Any thread.
  virtual std::expected<void, ClipboardFailure> add_file(const std::shared_ptr<const ClipboardImage>& image,
                                                         const std::filesystem::path& file,
                                                         const std::function<bool()>& still_ours) = 0;
  // Asks for the clipboard's image and returns at once (no nested loop): `done` runs once, on the
  // UI thread, with the image, none, or the failure; a late answer of the owner is dropped. The
  // image is decoded away from the UI thread. UI thread.
  virtual void read_image(const ImageLimits& limits, const ClipboardReadTimeouts& timeouts,
                          std::function<void(ClipboardImageRead)> done) = 0;
  // Grows each time the program changes the clipboard's content.
  virtual std::uint64_t sequence_number() = 0;
  // At quit, on the UI thread: hands what the program put on the clipboard to a clipboard manager
  // where one runs, so it can still be pasted once the program is gone.
  virtual void hand_over() {}
};

}  // namespace scorvel::platform
