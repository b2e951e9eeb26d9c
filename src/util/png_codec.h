#pragma once
// PNG through libpng: 8-bit RGBA encoding tuned for speed (low zlib level, SUB filter), and
// decoding of PNG (and uncompressed BMP) to 8-bit RGBA within a size limit.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace scorvel::png {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

inline constexpr std::uint64_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// `rgba` holds width * height * 4 bytes.
std::expected<std::vector<std::uint8_t>, std::string> encode_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                                  std::uint32_t height, int level = 1);

bool is_png(std::span<const std::uint8_t> bytes);
// PNG or BMP, recognised by their first bytes; images over the limits are refused.
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace scorvel::png
