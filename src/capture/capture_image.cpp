/*
 * Turns screen grabs into RGBA frames, lays the page's ink over them and turns the result back
 * into blue-first pixels for display. RGBA images are packed with no gap between rows, while grabs
 * and frozen frames step by their own stride. bake_ink decides where a layer goes and at what
 * scale; both of its routes end in composite_in_box, which reports the changed rectangle.
 * copy_into_frozen_pixels takes such a rectangle, so a small drawing need not cost a full
 * conversion. The only state shared between calls is the pool of pixel buffers: rgba_of_grab draws
 * from it and shared_frame returns to it.
 */
#include "capture/capture_image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "util/pixel_buffers.h"

namespace scorvel::capture {

// Both sides are checked before they are multiplied, so the product is formed only from bounded
// numbers. A zero side passes and gives 0 bytes, which is not the same as none.
std::optional<std::uint64_t> rgba_byte_count(std::uint64_t width, std::uint64_t height) {
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) return std::nullopt;
  return width * height * 4;
}

// Works in place on the buffer moved out of the parameter, so no second one is allocated here.
// Negative sizes become 0, and an incomplete pixel at the end of the buffer is left alone.
RgbaImage rgba_from_bgra(platform::BgraImage image) {
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(std::max(image.width, 0));
  out.height = static_cast<std::uint32_t>(std::max(image.height, 0));
  out.pixels = std::move(image.pixels);
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
    std::swap(out.pixels[i], out.pixels[i + 2]);
    out.pixels[i + 3] = 255;
  }
  return out;
}

RgbaImage rgba_of_grab(const platform::HeldGrab& grab) {
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(std::max(grab.width, 0));
  out.height = static_cast<std::uint32_t>(std::max(grab.height, 0));
  // The loops write all four bytes of each pixel, so nothing a reused buffer held before can show
  // through.
  out.pixels = util::pixel_buffers().take(std::size_t{out.width} * out.height * 4);
  const std::size_t row = std::size_t{out.width} * 4;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint8_t* from = grab.pixels.get() + std::size_t(y) * static_cast<std::size_t>(grab.stride);
    std::uint8_t* to = out.pixels.data() + y * row;
    for (std::size_t i = 0; i < row; i += 4) {
      to[i] = from[i + 2];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i];
      to[i + 3] = 255;
    }
  }
  return out;
}

// Passes on the grab's own pointer and stride instead of repacking, so rows must still be stepped
// by the stride and not by width * 4.
platform::FrozenFrame frozen_frame_of_grab(const platform::HeldGrab& grab) {
  return platform::FrozenFrame{.width = grab.width, .height = grab.height, .stride = grab.stride,
                               .pixels = platform::FramePixels(grab.pixels, grab.bytes())};
}

platform::FrozenFrame frozen_frame_of(const RgbaImage& image) {
  platform::FrozenFrame frame;
  frame.width = static_cast<int>(image.width);
  frame.height = static_cast<int>(image.height);
  frame.stride = frame.width * 4;
  const std::size_t bytes = std::size_t{image.width} * image.height * 4;
  // With fewer bytes than the size claims, the loop below would read past the end, so an empty
  // frame is returned instead.
  if (image.pixels.size() < bytes) return {};
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(bytes);
  const std::uint8_t* from = image.pixels.data();
  std::uint8_t* to = pixels->data();
  for (std::size_t i = 0; i < bytes; i += 4) {
    to[i] = from[i + 2];
    to[i + 1] = from[i + 1];
    to[i + 2] = from[i];
    to[i + 3] = 255;
  }
  frame.pixels = std::move(pixels);
  return frame;
}

namespace {

// Adds in 64 bits and stops at the top of the range. 4294967290 + 10 gives 4294967295, which lies
// outside the image, where wrapping would give 4 and put ink at the left or top edge.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// The byte count must match exactly, because compositing and resampling index the pixels by width
// and height without further checks.
bool layer_usable(const InkLayer& layer) {
  if (!layer.pixels || layer.width == 0 || layer.height == 0) return false;
  return layer.pixels->size() == std::uint64_t{layer.width} * layer.height * 4;
}

// One axis of the triangle filter: for each destination index, the first source index and the
// normalised weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::vector<double>> weights;
};

// Both sizes must be at least 1, which resize_triangle ensures. Going from 4 pixels to 2, ratio
// and support are 2; index 0 has its centre at 1.0, takes sources 0 to 2 with raw weights 0.75,
// 0.75 and 0.25, and divides them by 1.75.
Taps triangle_taps(std::uint32_t source, std::uint32_t destination) {
  Taps taps;
  taps.first.resize(destination);
  taps.weights.resize(destination);
  const double ratio = static_cast<double>(source) / destination;
  // Enlarging blends neighbouring pixels. Shrinking widens the filter by the ratio, so source
  // pixels between two centres still count.
  const double support = std::max(1.0, ratio);
  for (std::uint32_t i = 0; i < destination; ++i) {
    const double centre = (i + 0.5) * ratio;
    auto from = static_cast<std::int64_t>(std::floor(centre - support));
    auto to = static_cast<std::int64_t>(std::ceil(centre + support));
    // The clamps keep the taps inside the source and leave at least one of them, even at the
    // borders.
    from = std::clamp<std::int64_t>(from, 0, source - 1);
    to = std::clamp<std::int64_t>(to, from + 1, source);
    std::vector<double> w;
    double total = 0;
    for (std::int64_t j = from; j < to; ++j) {
      const double weight = std::max(0.0, 1.0 - std::abs(static_cast<double>(j) - (centre - 0.5)) / support);
      w.push_back(weight);
      total += weight;
    }
    // Taps cut off at a border would sum to less than the others and darken the edge; dividing by
    // the total prevents that. Equal weights avoid a division by zero.
    if (total > 0) {
      for (auto& weight : w) weight /= total;
    } else {
      std::fill(w.begin(), w.end(), 1.0 / static_cast<double>(w.size()));
    }
    taps.first[i] = static_cast<std::uint32_t>(from);
    taps.weights[i] = std::move(w);
  }
  return taps;
}

}  // namespace

// The deleter runs on whichever thread drops the last reference. Casting const away is allowed
// there because the object was created non-const.
std::shared_ptr<const RgbaImage> shared_frame(RgbaImage image) {
  return {new RgbaImage(std::move(image)), [](const RgbaImage* frame) {
            util::pixel_buffers().give_back(std::move(const_cast<RgbaImage*>(frame)->pixels));
            delete frame;
          }};
}

void copy_into_frozen_pixels(platform::HeldGrab& frozen, const RgbaImage& image, ImageBox box) {
  if (!frozen.pixels || frozen.width != static_cast<int>(image.width) || frozen.height != static_cast<int>(image.height) ||
      box.x >= image.width || box.y >= image.height)
    return;
  // The far edges are added in 64 bits and cut to the image, so an oversized box cannot wrap. A
  // box of zero width or height copies nothing.
  const std::uint32_t x1 = std::min<std::uint64_t>(std::uint64_t{box.x} + box.width, image.width);
  const std::uint32_t y1 = std::min<std::uint64_t>(std::uint64_t{box.y} + box.height, image.height);
  for (std::uint32_t y = box.y; y < y1; ++y) {
    const std::size_t row = std::size_t{y} * image.width;
    std::uint8_t* frozen_row = frozen.pixels.get() + std::size_t{y} * static_cast<std::size_t>(frozen.stride);
    for (std::uint32_t x = box.x; x < x1; ++x) {
      const std::uint8_t* from = &image.pixels[(row + x) * 4];
      std::uint8_t* to = frozen_row + std::size_t{x} * 4;
      to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = 255;
    }
  }
}

namespace {

// The first pass finds the bounds of the pixels that are not fully transparent; the second blends
// only inside them. The image must hold width * height * 4 bytes.
ImageBox composite_in_box(RgbaImage& image, const InkLayer& layer, std::uint32_t ox, std::uint32_t oy) {
  if (!layer_usable(layer) || image.width == 0 || image.height == 0) return {};
  const auto& src = *layer.pixels;
  std::uint32_t min_x = layer.width, min_y = layer.height, max_x = 0, max_y = 0;
  bool any = false;
  for (std::uint32_t y = 0; y < layer.height; ++y) {
    for (std::uint32_t x = 0; x < layer.width; ++x) {
      if (src[(std::size_t{y} * layer.width + x) * 4 + 3] == 0) continue;
      any = true;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (!any) return {};
  // With ox 100, ink in columns 10 to 19 and an image 115 wide, x0 is 110 and x1 is 114. Both ends
  // are inclusive, so the returned width is 5.
  const std::uint32_t x0 = saturating_add(ox, min_x), y0 = saturating_add(oy, min_y);
  if (x0 >= image.width || y0 >= image.height) return {};
  const std::uint32_t x1 = std::min(saturating_add(ox, max_x), image.width - 1);
  const std::uint32_t y1 = std::min(saturating_add(oy, max_y), image.height - 1);
  for (std::uint32_t y = y0; y <= y1; ++y) {
    for (std::uint32_t x = x0; x <= x1; ++x) {
      const std::uint8_t* s = &src[(std::size_t{y - oy} * layer.width + (x - ox)) * 4];
      std::uint8_t* d = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      const std::uint32_t a = s[3];
      // Besides saving work, this keeps out_a at 1 or more, so the division below never has a zero
      // divisor.
      if (a == 0) continue;
      if (a == 255) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        continue;
      }
      // j is the share of the old pixel that stays visible, times 255. Ink 200 at alpha 128 over
      // an opaque 100 gives j = 32385, out_a = 255 and a channel of 150.
      const std::uint32_t j = (255 - a) * d[3];
      const std::uint32_t out_a = a + (j + 127) / 255;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + d[c] * j / 255 + out_a / 2) / out_a);
      d[3] = static_cast<std::uint8_t>(out_a);
    }
  }
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

void composite_ink_layer(RgbaImage& image, const InkLayer& layer, std::uint32_t ox, std::uint32_t oy) {
  (void)composite_in_box(image, layer, ox, oy);
}

std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height) {
  std::vector<std::uint8_t> out(std::size_t{new_width} * new_height * 4);
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return out;
  // Rows first, unrounded.
  const Taps rows = triangle_taps(height, new_height);
  // Holds the old width by the new height in doubles, so values are rounded once, at the end. A
  // 1000 x 500 layer going to 2000 x 1000 needs 4 million doubles, 32 MB.
  std::vector<double> middle(std::size_t{width} * new_height * 4);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const auto& w = rows.weights[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < w.size(); ++k)
          sum += w[k] * rgba[((rows.first[y] + k) * width + x) * 4 + c];
        middle[(std::size_t{y} * width + x) * 4 + c] = sum;
      }
    }
  }
  const Taps columns = triangle_taps(width, new_width);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const auto& w = columns.weights[x];
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < w.size(); ++k)
          sum += w[k] * middle[(std::size_t{y} * width + columns.first[x] + k) * 4 + c];
        out[(std::size_t{y} * new_width + x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0, 255.0));
      }
    }
  }
  return out;
}

namespace {

// The scale test is written as a negation so that NaN is refused too. x and y are already scaled
// positions in the image, not offsets in the layer.
ImageBox composite_scaled(RgbaImage& image, const InkLayer& layer, double sx, double sy, std::uint64_t x,
                          std::uint64_t y) {
  // The resampling holds the layer's width times the scaled height in doubles: unbounded scales
  // would ask for gigabytes.
  for (const double scale : {sx, sy})
    if (!(scale >= kMinInkScale && scale <= kMaxInkScale)) return {};
  const auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(layer.width * sx)));
  const auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(layer.height * sy)));
  // Checked before the resize allocates anything, since a scale within bounds can still make a
  // large layer exceed the image limits.
  if (!rgba_byte_count(w, h)) return {};
  InkLayer scaled;
  scaled.pixels = resize_triangle(*layer.pixels, layer.width, layer.height, w, h);
  scaled.width = w;
  scaled.height = h;
  // Positions beyond 32 bits are cut to the largest value, which no image column or row reaches,
  // so such a layer adds nothing.
  const auto clamp32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
  return composite_in_box(image, scaled, clamp32(x), clamp32(y));
}

}  // namespace

ImageBox bake_ink(RgbaImage& image, const InkLayer& layer, const InkSpace& space) {
  if (!layer_usable(layer)) return {};
  if (layer.canvas_width > 0 && layer.canvas_height > 0 && space.width > 0 && space.height > 0) {
    if (layer.canvas_width == space.width && layer.canvas_height == space.height) {
      return composite_in_box(image, layer, saturating_add(space.x, layer.offset_x), saturating_add(space.y, layer.offset_y));
    }
    // A capped bitmap: everything scales by the bitmap's ratio to the overlay.
    const double sx = static_cast<double>(space.width) / layer.canvas_width;
    // Offsets are in bitmap pixels and scale with the bitmap: a 1280-wide canvas on a 2560-wide
    // overlay gives sx 2, so offset 100 lands 200 pixels right of space.x.
    const double sy = static_cast<double>(space.height) / layer.canvas_height;
    return composite_scaled(image, layer, sx, sy, space.x + static_cast<std::uint64_t>(std::llround(layer.offset_x * sx)),
                            space.y + static_cast<std::uint64_t>(std::llround(layer.offset_y * sy)));
  }
  // Without a canvas size, any offset means the layer is placed pixel for pixel, even if its size
  // differs from the image's.
  if (layer.offset_x != 0 || layer.offset_y != 0 || (layer.width == image.width && layer.height == image.height)) {
    return composite_in_box(image, layer, saturating_add(space.x, layer.offset_x), saturating_add(space.y, layer.offset_y));
  }
  // Stretched over the whole image from its corner, so the overlay's origin is not added here.
  return composite_scaled(image, layer, static_cast<double>(image.width) / layer.width,
                          static_cast<double>(image.height) / layer.height, 0, 0);
}

bool is_black_frame(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return false;
  // 1920 x 1080 gives steps of 30 and 16, so 64 x 68 samples. Below 128 pixels a side has step 1
  // and is read in full. Small bright details between samples can go unseen.
  const std::uint32_t step_x = std::max<std::uint32_t>(1, image.width / 64);
  const std::uint32_t step_y = std::max<std::uint32_t>(1, image.height / 64);
  for (std::uint32_t y = 0; y < image.height; y += step_y) {
    for (std::uint32_t x = 0; x < image.width; x += step_x) {
      const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      if (p[0] > 8 || p[1] > 8 || p[2] > 8) return false;
    }
  }
  return true;
}

}  // namespace scorvel::capture
