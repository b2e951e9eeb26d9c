#pragma once
// Pixel work of the capture: the screen's BGRA turned into RGBA, the page's drawing laid over
// the grab (scaled first when it came at another size), the all-black test and the average
// colour pins take for their background. Portable, no system call.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "capture/capture_state.h"
#include "platform/host.h"
#include "platform/screen_grab.h"
#include "util/image_limits.h"

namespace scorvel::capture {

// width * height * 4 when the size is within the limits; none otherwise.
std::optional<std::uint64_t> rgba_byte_count(std::uint64_t width, std::uint64_t height);

// Swaps blue and red and sets alpha to 255.
RgbaImage rgba_from_bgra(platform::BgraImage image);
// The held grab's pixels as RGBA in a buffer of the pixel buffers; the grab is left as it is.
RgbaImage rgba_of_grab(const platform::HeldGrab& grab);

// A rectangle of an image's pixels; empty when its width or height is 0.
struct ImageBox {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Source-over of the layer at (ox, oy) on `image`, non-premultiplied with integer rounding. A
// layer without pixels, of zero size or of the wrong byte count adds nothing.
void composite_ink_layer(RgbaImage& image, const InkLayer& layer, std::uint32_t ox, std::uint32_t oy);

// Resamples RGBA bytes (every channel alone) with the triangle filter: first the rows to the new
// height, then the columns to the new width.
std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height);

// Where the overlay page drew: the overlay's top-left corner in the grab and its size, physical
// pixels.
struct InkSpace {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The page caps its canvas bitmap below the device pixel ratio, never below one bitmap pixel per
// CSS pixel, so mapping it onto the overlay scales each axis by at least about 1 and at most the
// pixel ratio. A layer asking for a scale outside these bounds is not baked.
inline constexpr double kMinInkScale = 0.5;
inline constexpr double kMaxInkScale = 8.0;

// Lays the page's drawing over the grab. A layer that names its canvas bitmap's size is mapped
// from that bitmap onto the overlay's pixels (scaled only when the page had to cap its bitmap);
// one that does not lies at its offsets when it has any or already has the grab's size, and is
// scaled to the grab otherwise. Scales outside [kMinInkScale, kMaxInkScale] add nothing. Returns
// the part of the image it may have changed.
ImageBox bake_ink(RgbaImage& image, const InkLayer& layer, const InkSpace& space);

// The frame as the host paints it natively (blue, green, red, unused byte per pixel): one pass
// over `image`, into memory the cover shares while it shows.
platform::FrozenFrame frozen_frame_of(const RgbaImage& image);

// A held grab is already in the host's layout: the frozen frame shows its pixels as they are.
platform::FrozenFrame frozen_frame_of_grab(const platform::HeldGrab& grab);

// A capture's frame, shared with the jobs and the page: its buffer goes back to the pixel buffers
// when the last holder lets it go, for the next capture's.
std::shared_ptr<const RgbaImage> shared_frame(RgbaImage image);
// `box` of `image` written into the grab's frozen pixels, of the image's size (after the ink was
// baked into the image, only where it changed).
void copy_into_frozen_pixels(platform::HeldGrab& frozen, const RgbaImage& image, ImageBox box);

// Samples a grid of about 64 x 64 pixels: black when none has a colour channel above 8.
bool is_black_frame(const RgbaImage& image);

}  // namespace scorvel::capture
