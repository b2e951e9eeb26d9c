#pragma once
// Scaling an R, G, B, A image down for display.

#include <cstdint>
#include <span>
#include <vector>

namespace scorvel::util {

// `rgba` (width x height) scaled down to out_width x out_height (each at least 1, at most the
// source's): every target pixel is the mean of the source pixels it covers, colours weighted by
// their alpha so that transparent pixels lend no colour. Empty when the sizes do not fit.
std::vector<std::uint8_t> scale_down_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height);

}  // namespace scorvel::util
