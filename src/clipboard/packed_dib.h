#pragma once
// The packed device-independent bitmap other programs paste: a 40-byte header (little-endian
// fields) followed by 32-bit rows, bottom row first, blue, green, red, fourth byte. Portable.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "util/png_codec.h"

namespace scorvel::clipboard {

inline constexpr std::size_t kDibHeaderSize = 40;

// The header for a width x height image stored bottom-up at 32 bits per pixel: biSize 40,
// biPlanes 1, biBitCount 32, biCompression 0, biSizeImage = width * 4 * height, the rest 0.
std::vector<std::uint8_t> dib_header(std::uint32_t width, std::uint32_t height);

// A packed DIB of 8-bit RGBA rows (top row first): the image's alpha is dropped (255).
std::vector<std::uint8_t> packed_dib_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                               std::uint32_t height);

// The same for top-down B, G, R, x rows as the screen grab gives them: the fourth byte is kept.
std::vector<std::uint8_t> packed_dib_from_bgrx(std::span<const std::uint8_t> bgrx, std::uint32_t width,
                                               std::uint32_t height);

// Reads a packed DIB of 32 bits per pixel, uncompressed, either row order, into RGBA with
// alpha 255. Errors: "DIB buffer too small", "Invalid BITMAPINFOHEADER size", "Unsupported DIB format:
// {}bpp, compression {}", "Invalid DIB size", "DIB pixel data truncated".
std::expected<png::Image, std::string> rgba_from_packed_dib(std::span<const std::uint8_t> dib);

// 8-bit RGBA as PNG with the encoder's fast setting; "Failed to encode PNG: {}" on failure.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height);

}  // namespace scorvel::clipboard
