#pragma once
// A gradient image written as a PNG file for the benchmarks that pin it from the clipboard:
// large once decoded, small as a file.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/png_codec.h"

namespace scorvel::bench {

struct GradientPng {
  std::filesystem::path file;
  std::size_t bytes = 0;
};

// `side` x `side` pixels in the temporary folder, the file named after `name` and this process.
inline GradientPng write_gradient_png(int side, const std::string& name) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
  for (std::size_t i = 0, n = static_cast<std::size_t>(side) * side; i < n; ++i) {
    rgba[i * 4] = static_cast<std::uint8_t>(i % side);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(i / side);
    rgba[i * 4 + 2] = 160;
    rgba[i * 4 + 3] = 255;
  }
  const auto png = scorvel::png::encode_rgba(rgba, side, side);
  GradientPng out;
  out.file = std::filesystem::temp_directory_path() / ("scorvel-" + name + "-" + std::to_string(getpid()) + ".png");
  if (!png) return out;
  std::ofstream(out.file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  out.bytes = png->size();
  return out;
}

}  // namespace scorvel::bench
