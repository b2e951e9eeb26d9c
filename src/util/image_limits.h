#pragma once
// The largest bitmap the program makes or takes: captures, the drawing baked into them and images
// pinned from the clipboard are refused beyond these (each side, and in all).

#include <cstdint>

namespace scorvel {

inline constexpr std::uint64_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

}  // namespace scorvel
