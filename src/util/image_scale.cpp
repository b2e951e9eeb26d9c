/*
 * Shrinks an image by averaging boxes of source pixels. The column bounds are worked out once;
 * each target row then adds its band of source lines into per-column sums, which are divided into
 * finished pixels and reset for the next row. Neighbouring boxes share their bounds, so every
 * source pixel counts exactly once.
 */
#include "util/image_scale.h"

#include <algorithm>

namespace scorvel::util {

std::vector<std::uint8_t> scale_down_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height) {
  // Refusing to enlarge also ensures that each box holds at least one pixel, so sum[4] is not zero
  // when it divides below.
  if (out_width == 0 || out_height == 0 || out_width > width || out_height > height ||
      rgba.size() < std::uint64_t{width} * height * 4)
    return {};
  // The source columns each target column covers: [first[i], first[i + 1]).
  std::vector<std::uint32_t> first(out_width + 1);
  // From 5 columns to 2 the bounds are 0, 2, 5: one box of two columns and one of three.
  for (std::uint32_t i = 0; i <= out_width; ++i) first[i] = static_cast<std::uint32_t>(std::uint64_t{i} * width / out_width);
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4);
  // Per target column of the row being made: red, green and blue times alpha, alpha, pixels.
  std::vector<std::uint64_t> sums(std::size_t{out_width} * 5);
  for (std::uint32_t row = 0; row < out_height; ++row) {
    std::fill(sums.begin(), sums.end(), 0);
    const auto top = static_cast<std::uint32_t>(std::uint64_t{row} * height / out_height);
    const auto bottom = static_cast<std::uint32_t>(std::uint64_t{row + 1} * height / out_height);
    for (std::uint32_t y = top; y < bottom; ++y) {
      const std::uint8_t* line = rgba.data() + std::size_t{y} * width * 4;
      for (std::uint32_t i = 0; i < out_width; ++i) {
        std::uint64_t* sum = &sums[std::size_t{i} * 5];
        for (std::uint32_t x = first[i]; x < first[i + 1]; ++x) {
          const std::uint8_t* p = line + std::size_t{x} * 4;
          sum[0] += std::uint64_t{p[0]} * p[3];
          sum[1] += std::uint64_t{p[1]} * p[3];
          sum[2] += std::uint64_t{p[2]} * p[3];
          sum[3] += p[3];
          sum[4] += 1;
        }
      }
    }
    std::uint8_t* target = out.data() + std::size_t{row} * out_width * 4;
    for (std::uint32_t i = 0; i < out_width; ++i) {
      const std::uint64_t* sum = &sums[std::size_t{i} * 5];
      // Half the divisor is added to round to nearest: red 200 at alpha 255 beside a fully clear
      // pixel gives (51000 + 127) / 255 = 200, with alpha (255 + 1) / 2 = 128.
      const std::uint64_t alpha = sum[3];
      for (int c = 0; c < 3; ++c)
        target[i * 4 + c] = alpha ? static_cast<std::uint8_t>((sum[c] + alpha / 2) / alpha) : 0;
      target[i * 4 + 3] = static_cast<std::uint8_t>((alpha + sum[4] / 2) / sum[4]);
    }
  }
  return out;
}

}  // namespace scorvel::util
