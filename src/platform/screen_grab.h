#pragma once
// Reading the pixels of the screen.

#include <chrono>
#include <cstdint>
#include <expected>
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

class ScreenGrab {
 public:
  virtual ~ScreenGrab() = default;
  // Grabs `area` (physical desktop pixels); the part outside the screen is black. Any thread.
  virtual std::expected<BgraImage, std::string> grab(PhysicalRect area) = 0;
  // Whether the display server still shows `window` (or the frame around it): its own answer,
  // not the toolkit's flag, so a grab after `false` cannot contain the window. Any thread.
  virtual std::expected<bool, std::string> window_shown(NativeWindow window) = 0;
  // Waits until every request sent so far has been carried out and, when a compositor runs, one
  // frame of it (`compositor_frame`) has passed so the screen shows the result. Any thread.
  virtual void flush(std::chrono::milliseconds compositor_frame) = 0;
};

}  // namespace scorvel::platform
