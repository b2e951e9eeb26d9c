#pragma once
// The brand mark every window gets when it sets no icon of its own.

#include <cstdint>
#include <span>

namespace scorvel::manifest {

struct WindowIcon {
  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> rgba;  // 8-bit RGBA, rows from the top
};

// 32 x 32, 4,096 bytes, constant data of the executable.
WindowIcon default_window_icon();

}  // namespace scorvel::manifest
