/*
 * Box-filters an RGBA picture into a square ARGB one. The shares for columns and rows are worked
 * out once per axis, and each output pixel sums the source pixels under it, weighted by the
 * product of both shares. The axes scale separately, so a picture that is not square is stretched.
 */
#include "platform/linux/tray_pixmap.h"

#include <algorithm>
#include <cmath>

namespace scorvel::platform::linux_backend {

namespace {

// The source pixels an output pixel covers along one axis, each with the share it covers.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

// Source 3 and target 2 give a scale of 1.5: output 0 starts at pixel 0 with weights 1 and 0.5,
// output 1 at pixel 1 with weights 0.5 and 1.
std::vector<Span> spans(int source, int target) {
  std::vector<Span> out(static_cast<std::size_t>(target));
  const double scale = static_cast<double>(source) / target;
  for (int o = 0; o < target; ++o) {
    const double from = o * scale, to = (o + 1) * scale;
    Span& span = out[static_cast<std::size_t>(o)];
    span.first = static_cast<int>(std::floor(from));
    // The test against `source` stops a `to` rounded slightly too high from reaching past the last
    // pixel.
    for (int s = span.first; s < source && s < to; ++s)
      span.weights.push_back(std::min<double>(s + 1, to) - std::max<double>(s, from));
  }
  return out;
}

}  // namespace

TrayPixmap tray_pixmap(const TrayIconImage& icon, int size) {
  if (size <= 0 || icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return {};
  const std::vector<Span> columns = spans(icon.width, size), rows = spans(icon.height, size);
  TrayPixmap pixmap{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  for (int oy = 0; oy < size; ++oy) {
    const Span& row = rows[static_cast<std::size_t>(oy)];
    for (int ox = 0; ox < size; ++ox) {
      const Span& column = columns[static_cast<std::size_t>(ox)];
      double area = 0, alpha = 0, colour[3] = {0, 0, 0};
      for (std::size_t j = 0; j < row.weights.size(); ++j) {
        const std::uint8_t* line =
            &icon.rgba[(static_cast<std::size_t>(row.first) + j) * static_cast<std::size_t>(icon.width) * 4];
        for (std::size_t i = 0; i < column.weights.size(); ++i) {
          const std::uint8_t* p = line + (static_cast<std::size_t>(column.first) + i) * 4;
          const double w = row.weights[j] * column.weights[i];
          const double a = w * p[3];
          area += w;
          alpha += a;
          for (int c = 0; c < 3; ++c) colour[c] += a * p[c];
        }
      }
      std::uint8_t* out = &pixmap.argb[(static_cast<std::size_t>(oy) * size + ox) * 4];
      const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
      // Dividing colour by the alpha sum undoes the premultiplication: opaque red and a clear
      // pixel in equal shares give alpha 128 and red still 255.
      out[0] = byte(area > 0 ? alpha / area : 0);
      for (int c = 0; c < 3; ++c) out[1 + c] = byte(alpha > 0 ? colour[c] / alpha : 0);
    }
  }
  return pixmap;
}

}  // namespace scorvel::platform::linux_backend
