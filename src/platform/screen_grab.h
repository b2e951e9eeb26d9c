#pragma once
// Reading the pixels of the screen.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace scorvel::platform {

// Top-down rows of 8-bit B, G, R, A pixels (alpha 255).
struct BgraImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// A grab left where the display server wrote it, held (and writable) for as long as `pixels` is:
// rows of 8-bit B, G, R and an unused byte, `stride` bytes apart.
struct HeldGrab {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::shared_ptr<std::uint8_t> pixels;
  std::size_t bytes() const { return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height); }
};

class ScreenGrab {
 public:
  virtual ~ScreenGrab() = default;
  // Grabs `area` (physical desktop pixels); the part outside the screen is black. Any thread.
  virtual std::expected<BgraImage, std::string> grab(PhysicalRect area) = 0;
  // Grabs `area` as grab() does, with no copy where the backend can: a screen-sized copy into
  // fresh memory costs a page fault per page. Later grabs never write into held pixels. Without
  // such memory, grab()'s image is held.
  virtual std::expected<HeldGrab, std::string> grab_held(PhysicalRect area) {
    auto image = grab(area);
    if (!image) return std::unexpected(std::move(image.error()));
    auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(image->pixels));
    return HeldGrab{image->width, image->height, image->width * 4, std::shared_ptr<std::uint8_t>(owner, owner->data())};
  }
  // Whether the display server still shows `window` (or the frame around it): its own answer,
  // not the toolkit's flag, so a grab after `false` cannot contain the window. Any thread.
  virtual std::expected<bool, std::string> window_shown(NativeWindow window) = 0;
  // Waits until every request sent so far has been carried out and, when a compositor runs, one
  // frame of it (`compositor_frame`) has passed so the screen shows the result. Any thread.
  virtual void flush(std::chrono::milliseconds compositor_frame) = 0;
};

}  // namespace scorvel::platform
