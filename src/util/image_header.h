#pragma once
// The size an image states in its header, read before any decoder sees its pixels: a decoder
// makes its whole bitmap first, so a few bytes claiming 65535 x 65535 must be refused from here.

#include <cstdint>
#include <optional>
#include <span>

namespace scorvel::image_header {

enum class Format : std::uint8_t { Png, Bmp, Jpeg, Gif, Tiff };

struct Stated {
  Format format;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The format, recognised from the first bytes whatever the image's type is called, and the size
// its header states: for a GIF the canvas every frame lies on, for a TIFF its first image (the
// only one decoders read). None for any other format, and for a header cut short or without a size.
std::optional<Stated> read(std::span<const std::uint8_t> bytes);

// Whether a `width` x `height` image fits `max_side` a side and `max_pixels` in all.
inline bool within(std::uint64_t width, std::uint64_t height, std::uint64_t max_side, std::uint64_t max_pixels) {
  return width <= max_side && height <= max_side && width * height <= max_pixels;
}

}  // namespace scorvel::image_header
