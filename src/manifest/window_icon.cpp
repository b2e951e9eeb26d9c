/*
 * Draws the default icon at compile time: a filled rounded square with a white slanted stroke.
 * draw() tests 16 sample points in each pixel against both shapes and turns the counts into smooth
 * edges. The result is a constant array, and callers get a view of it, not a copy.
 */
#include "manifest/window_icon.h"

#include <array>
#include <cstdint>

namespace scorvel::manifest {
namespace {

constexpr int kSize = 32;
// Geometry in eighths of a pixel, so the 4 x 4 samples per pixel land on whole numbers.
constexpr std::int64_t kUnit = 8;
constexpr std::int64_t kInset = 1 * kUnit;
constexpr std::int64_t kCorner = 7 * kUnit;
constexpr std::int64_t kPenAx = 9 * kUnit, kPenAy = 23 * kUnit;
constexpr std::int64_t kPenBx = 23 * kUnit, kPenBy = 9 * kUnit;
constexpr std::int64_t kPenRadius = 13;  // about 1.6 px
constexpr std::uint8_t kFill[3] = {37, 99, 235};

constexpr bool in_rounded_square(std::int64_t x, std::int64_t y) {
  constexpr std::int64_t lo = kInset, hi = kSize * kUnit - kInset;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  // Clamps the point to the box of corner centres, so only the corners are rounded. At (9, 9) the
  // centre is (64, 64), and 55² + 55² = 6050 exceeds 56² = 3136: outside.
  std::int64_t cx = x < lo + kCorner ? lo + kCorner : (x > hi - kCorner ? hi - kCorner : x);
  std::int64_t cy = y < lo + kCorner ? lo + kCorner : (y > hi - kCorner ? hi - kCorner : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCorner * kCorner;
}

constexpr bool on_pen_stroke(std::int64_t x, std::int64_t y) {
  std::int64_t dx = kPenBx - kPenAx, dy = kPenBy - kPenAy;
  std::int64_t px = x - kPenAx, py = y - kPenAy;
  std::int64_t dot = px * dx + py * dy, len2 = dx * dx + dy * dy;
  std::int64_t r2 = kPenRadius * kPenRadius;
  // Before the start or past the end of the segment, the distance to that end point counts, which
  // rounds the caps.
  if (dot <= 0) return px * px + py * py <= r2;
  if (dot >= len2) {
    std::int64_t qx = x - kPenBx, qy = y - kPenBy;
    return qx * qx + qy * qy <= r2;
  }
  std::int64_t cross = px * dy - py * dx;
  // The squared distance to the line is cross² / len2; multiplying instead keeps it in exact
  // integers.
  return cross * cross <= r2 * len2;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      int fill = 0, pen = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // Samples sit at 1, 3, 5 and 7 of the 8 units, evenly spread around the pixel's centre.
          std::int64_t x = px * kUnit + 1 + 2 * sx, y = py * kUnit + 1 + 2 * sy;
          if (!in_rounded_square(x, y)) continue;
          ++fill;
          if (on_pen_stroke(x, y)) ++pen;
        }
      }
      auto* out = &rgba[static_cast<std::size_t>((py * kSize + px) * 4)];
      for (int c = 0; c < 3; ++c) {
        // Divides by the covered samples, not by 16, so the colour is not darkened at the edge;
        // alpha alone carries the coverage. With fill 8 and pen 4, red is (37 * 4 + 255 * 4) / 8 =
        // 146 and alpha 127.
        int mixed = fill == 0 ? 0 : (kFill[c] * (fill - pen) + 255 * pen) / fill;
        out[c] = static_cast<std::uint8_t>(mixed);
      }
      out[3] = static_cast<std::uint8_t>(fill * 255 / 16);
    }
  }
  return rgba;
}

constexpr auto kIcon = draw();

}  // namespace

WindowIcon default_window_icon() { return {kSize, kSize, kIcon}; }

}  // namespace scorvel::manifest
