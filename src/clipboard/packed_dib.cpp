/*
 * Converts between raw 32-bit pixel rows and the packed bitmap used on the clipboard, and wraps
 * RGBA as PNG. Both writers start from a buffer that already carries the header, then fill in the
 * rows upside down, swapping red and blue when the source is RGBA. The reader checks the header
 * fields and the buffer length before it allocates the image, then copies pixels in the row order
 * that the sign of the height gives. Fields are handled byte by byte, so the host's byte order
 * does not matter.
 */
#include "clipboard/packed_dib.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "util/pixel_buffers.h"

namespace scorvel::clipboard {

namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t get32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::vector<std::uint8_t> dib_header(std::uint32_t width, std::uint32_t height) {
  // Starting from zeros leaves biCompression at 0 and supplies the high bytes of the two 16-bit
  // fields, so one byte each is enough below.
  std::vector<std::uint8_t> header(kDibHeaderSize, 0);
  put32(&header[0], 40);
  put32(&header[4], width);
  put32(&header[8], height);
  header[12] = 1;   // biPlanes
  header[14] = 32;  // biBitCount
  put32(&header[20], static_cast<std::uint32_t>(std::uint64_t{width} * 4 * height));
  return header;
}

namespace {

// The header, then room for the rows (contents unspecified): the bitmap of a whole screen is kept
// for the next one when the clipboard lets it go.
std::vector<std::uint8_t> screen_sized_dib(std::uint32_t width, std::uint32_t height) {
  const auto header = dib_header(width, height);
  // 1920 x 1080 takes 40 + 8294400 bytes. The buffer may hold old pixels, so the callers have to
  // write each byte after the header.
  auto dib = util::pixel_buffers().take(kDibHeaderSize + std::size_t{width} * 4 * height);
  std::copy(header.begin(), header.end(), dib.begin());
  return dib;
}

}  // namespace

std::vector<std::uint8_t> packed_dib_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                               std::uint32_t height) {
  const std::size_t row = std::size_t{width} * 4;
  std::vector<std::uint8_t> dib = screen_sized_dib(width, height);
  for (std::uint32_t r = 0; r < height; ++r) {
    // Row 0 of the bitmap is the bottom of the image: with height 3, r = 0 reads source row 2. A
    // height of 0 skips the loop, so height - 1 is not evaluated.
    const std::uint8_t* in = rgba.data() + std::size_t{height - 1 - r} * row;
    std::uint8_t* out = dib.data() + kDibHeaderSize + std::size_t{r} * row;
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  return dib;
}

std::vector<std::uint8_t> packed_dib_from_bgrx(std::span<const std::uint8_t> bgrx, std::uint32_t width,
                                               std::uint32_t height) {
  const std::size_t row = std::size_t{width} * 4;
  std::vector<std::uint8_t> dib = screen_sized_dib(width, height);
  // The source already has the bitmap's byte order, so whole rows are copied in reverse order.
  // bgrx must hold width * 4 * height bytes, as its size is not consulted.
  for (std::uint32_t r = 0; r < height; ++r)
    std::memcpy(dib.data() + kDibHeaderSize + std::size_t{r} * row, bgrx.data() + std::size_t{height - 1 - r} * row,
                row);
  return dib;
}

std::expected<png::Image, std::string> rgba_from_packed_dib(std::span<const std::uint8_t> dib) {
  if (dib.size() < kDibHeaderSize) return std::unexpected(std::string("DIB buffer too small"));
  const std::uint32_t header = get32(&dib[0]);
  // A longer header is accepted, and the pixels are then read from after it. The upper bound keeps
  // dib.size() - header below from wrapping.
  if (header < kDibHeaderSize || header > dib.size()) return std::unexpected(std::string("Invalid BITMAPINFOHEADER size"));
  const auto width = static_cast<std::int32_t>(get32(&dib[4]));
  const auto raw_height = static_cast<std::int32_t>(get32(&dib[8]));
  const std::uint16_t bits = get16(&dib[14]);
  const std::uint32_t compression = get32(&dib[16]);
  if (compression != 0 || bits != 32)
    return std::unexpected(fmt::format("Unsupported DIB format: {}bpp, compression {}", bits, compression));
  if (width <= 0 || raw_height == 0) return std::unexpected(std::string("Invalid DIB size"));
  const bool top_down = raw_height < 0;
  // Negated in 64 bits because -2147483648 has no positive 32-bit counterpart.
  const std::uint64_t height = top_down ? std::uint64_t(-std::int64_t{raw_height}) : std::uint64_t(raw_height);
  const std::uint64_t row = std::uint64_t(width) * 4;
  // Counts the whole rows present: a 2 x 2 image needs 16 bytes, and with 15 left, 15 / 8 = 1 is
  // less than 2. The width test above keeps row from being 0. Surplus bytes are ignored.
  if ((dib.size() - header) / row < height) return std::unexpected(std::string("DIB pixel data truncated"));
  if (std::uint64_t(width) > png::kMaxSide || height > png::kMaxSide || std::uint64_t(width) * height > png::kMaxPixels)
    return std::unexpected(std::string("Invalid DIB size"));
  png::Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.rgba.resize(row * height);
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* in = dib.data() + header + (top_down ? y : height - 1 - y) * row;
    std::uint8_t* out = image.rgba.data() + y * row;
    for (std::int32_t x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height) {
  auto png = png::encode_rgba(rgba, width, height);
  if (!png) return std::unexpected(fmt::format("Failed to encode PNG: {}", png.error()));
  return std::move(*png);
}

}  // namespace scorvel::clipboard
