#pragma once
// PNG images to and from 8-bit RGBA pixels (rows from the top, no padding).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace scorvel::png {

struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// An 8-bit RGBA PNG, fast compression. Fails with the encoder's message (also for an empty image
// or a buffer shorter than width × height × 4); callers put it in their own texts.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba);

// Any PNG, converted to 8-bit RGBA. Fails with the decoder's message.
std::expected<RgbaPixels, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace scorvel::png
