#pragma once
// A small two-colour PNG for the checks that put an image on the clipboard: `first` on the left
// (or top) half, `second` on the other half, fully opaque. Answers the pixels written (RGBA), or
// nothing when the file could not be made.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "util/png_codec.h"

namespace scorvel::testing {

enum class Split { LeftRight, TopBottom };

inline std::optional<std::vector<std::uint8_t>> write_split_png(const std::filesystem::path& file, int width,
                                                                int height, Split split,
                                                                std::array<std::uint8_t, 3> first,
                                                                std::array<std::uint8_t, 3> second) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t(width) * std::size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool in_first = split == Split::LeftRight ? x < width / 2 : y < height / 2;
      const auto& colour = in_first ? first : second;
      rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
    }
  auto png = png::encode_rgba(rgba, width, height);
  if (!png) return std::nullopt;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), png->size());
  if (!out) return std::nullopt;
  return rgba;
}

}  // namespace scorvel::testing
