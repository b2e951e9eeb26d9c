/*
 * Renders the mark into an RGBA buffer by sampling: each sample point is mapped into the unit
 * square and tested against the two shapes, and the hit counts become the pixel's colour and
 * alpha, so one geometry serves every size.
 */
#include "lib/brand_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace scorvel::lib {

namespace {

// The mark in a unit square: the rounded square's inset and corner, the pen from lower left to
// upper right, as in the window icon.
constexpr double kInset = 1.0 / 32;
constexpr double kCorner = 7.0 / 32;
constexpr double kPenAx = 9.0 / 32, kPenAy = 23.0 / 32;
constexpr double kPenBx = 23.0 / 32, kPenBy = 9.0 / 32;
constexpr double kPenRadius = 1.6 / 32;
constexpr std::uint8_t kFill[3] = {37, 99, 235};
constexpr int kSamples = 4;

bool in_rounded_square(double x, double y) {
  const double lo = kInset, hi = 1.0 - kInset;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  // The nearest point of the inner box, 0.25 to 0.75 on each axis; beside a straight edge only one
  // axis differs, by at most kCorner, so only the corners are cut.
  const double cx = std::clamp(x, lo + kCorner, hi - kCorner);
  const double cy = std::clamp(y, lo + kCorner, hi - kCorner);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCorner * kCorner;
}

bool on_pen(double x, double y) {
  const double dx = kPenBx - kPenAx, dy = kPenBy - kPenAy;
  double t = ((x - kPenAx) * dx + (y - kPenAy) * dy) / (dx * dx + dy * dy);
  // Keeping to the segment gives the stroke round ends.
  t = std::clamp(t, 0.0, 1.0);
  const double qx = kPenAx + t * dx - x, qy = kPenAy + t * dy - y;
  return qx * qx + qy * qy <= kPenRadius * kPenRadius;
}

}  // namespace

platform::TrayIconImage draw_brand_icon(int size) {
  size = std::max(size, 1);
  platform::TrayIconImage image;
  image.width = size;
  image.height = size;
  image.rgba.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  // Several samples per pixel keep the edges smooth at tray sizes.
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int fill = 0, pen = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / size;
          const double y = (py + (sy + 0.5) / kSamples) / size;
          if (!in_rounded_square(x, y)) continue;
          ++fill;
          if (on_pen(x, y)) ++pen;
        }
      }
      auto* out = &image.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      // Colour averages only the samples inside the square and alpha alone carries coverage, so
      // edges don't darken: with fill 8 and pen 2, red is (37 * 6 + 255 * 2) / 8 = 91 and alpha
      // 127.
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(fill == 0 ? 0 : (kFill[c] * (fill - pen) + 255 * pen) / fill);
      out[3] = static_cast<std::uint8_t>(fill * 255 / (kSamples * kSamples));
    }
  }
  return image;
}

}  // namespace scorvel::lib
