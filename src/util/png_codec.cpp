/*
 * Encodes RGBA pixels to PNG and decodes PNG or BMP bytes to RGBA, all in memory. PNG goes through
 * libpng with callbacks that read from a span and append to a vector; BMP is parsed by hand. A
 * libpng error stores its text and jumps back to the setjmp of the running encode or decode, which
 * frees libpng's structs and returns the text. Sizes are checked against the limits before pixel
 * memory is allocated.
 */
#include "util/png_codec.h"

#include <png.h>

#include <cstring>

namespace scorvel::png {

namespace {

// The sides are tested first, so the product is at most 2^28 and cannot overflow 64 bits. 16384 ×
// 16384 gives exactly kMaxPixels and passes.
bool within_limits(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// libpng's input: a view it does not own and the offset of the next byte, which never passes the
// end.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // Since `at` stays within the size, the subtraction cannot wrap. png_error does not return, so a
  // short read copies nothing.
  if (reader->bytes.size() - reader->at < length) png_error(png, "truncated PNG");
  std::memcpy(out, reader->bytes.data() + reader->at, length);
  reader->at += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given to libpng because a null flush function would select its default, which treats the io
// pointer as a stdio file.
void flush_nothing(png_structp) {}

// libpng reports through longjmp; its message is kept here.
struct ErrorText {
  std::string text;
};

// libpng requires an error handler not to return. The text is stored before the jump, as `message`
// is out of reach afterwards.
void on_error(png_structp png, png_const_charp message) {
  static_cast<ErrorText*>(png_get_error_ptr(png))->text = message ? message : "PNG error";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

std::uint32_t le32(const std::uint8_t* p) {
  // Bytes are widened before shifting: a top byte of 0x80 or more shifted by 24 would not fit in
  // an int.
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::expected<Image, std::string> decode_bmp(std::span<const std::uint8_t> b) {
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
  // below are in range.
  if (b.size() < 54) return std::unexpected(std::string("truncated BMP"));
  const std::uint32_t offset = le32(&b[10]);
  const std::uint32_t header = le32(&b[14]);
  if (header < 40) return std::unexpected(std::string("unsupported BMP header"));
  const auto width = static_cast<std::int32_t>(le32(&b[18]));
  const auto raw_height = static_cast<std::int32_t>(le32(&b[22]));
  const std::uint16_t bits = le16(&b[28]);
  const std::uint32_t compression = le32(&b[30]);
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return std::unexpected(std::string("invalid BMP size"));
  if ((bits != 24 && bits != 32) || (compression != 0 && compression != 3))
    return std::unexpected(std::string("unsupported BMP format"));
  const bool top_down = raw_height < 0;
  // Widened before the sign is turned. A negative height marks rows stored from the top; a
  // positive one, rows stored from the bottom.
  const std::uint64_t height = top_down ? -static_cast<std::int64_t>(raw_height) : raw_height;
  if (!within_limits(static_cast<std::uint64_t>(width), height)) return std::unexpected(std::string("image too large"));
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes, stored as 12.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits / 8 + 3) / 4 * 4;
  // The offset is tested first so the subtraction cannot wrap. Each row must be there with its
  // padding, the last one included.
  if (offset > b.size() || (b.size() - offset) / stride < height) return std::unexpected(std::string("truncated BMP"));
  Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    // In a bottom-up image of height 3, output row 0 comes from stored row 2.
    const std::uint64_t source_row = top_down ? y : height - 1 - y;
    const std::uint8_t* row = &b[offset + source_row * stride];
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * (bits / 8);
      std::uint8_t* d = &image.rgba[(y * width + x) * 4];
      // BMP stores blue, green, red; 24-bit pixels have no fourth byte and become opaque.
      d[0] = p[2], d[1] = p[1], d[2] = p[0], d[3] = bits == 32 ? p[3] : 255;
    }
  }
  return image;
}

}  // namespace

bool is_png(std::span<const std::uint8_t> bytes) {
  // The length test keeps png_sig_cmp from reading past a shorter span.
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                                  std::uint32_t height, int level) {
  if (width == 0 || height == 0 || !within_limits(width, height)) return std::unexpected(std::string("invalid image size"));
  // The length must match exactly: rows are addressed by width alone, so spare bytes would point
  // to a wrong size.
  if (rgba.size() != std::uint64_t{width} * height * 4) return std::unexpected(std::string("pixel count mismatch"));
  ErrorText error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> out;
  out.reserve(rgba.size() / 4);
  std::vector<png_const_bytep> rows(height);
  // An error in any later libpng call returns here with setjmp nonzero. The vectors are declared
  // above so that the jump skips no destructor; png and info do not change after this point, so
  // the cleanup can still use them.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::unexpected(error.text.empty() ? std::string("out of memory") : error.text);
  }
  png_set_write_fn(png, &out, write_bytes, flush_nothing);
  png_set_compression_level(png, level);
  // Naming a single filter spares libpng from trying several on each row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + std::size_t{y} * width * 4;
  png_write_rows(png, const_cast<png_bytepp>(rows.data()), height);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decode_bmp(bytes);
  if (!is_png(bytes)) return std::unexpected(std::string("The image format could not be determined"));
  ErrorText error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  Reader reader{bytes, 0};
  Image image;
  std::vector<png_bytep> rows;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return std::unexpected(error.text.empty() ? std::string("out of memory") : error.text);
  }
  png_set_read_fn(png, &reader, read_bytes);
  // Makes png_read_info refuse an oversized side while it reads the header.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!within_limits(width, height)) png_error(png, "image too large");
  // These conversions bring every PNG colour type to four 8-bit channels: palettes, low-depth
  // grays and transparency chunks are expanded, 16-bit samples cut to 8, gray spread to RGB, and
  // an opaque alpha added where there is none. They must be set before png_read_update_info, which
  // recomputes the row size from them.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below stand width * 4 bytes apart, so a longer row would write past its
  // place.
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected PNG layout");
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t{width} * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.rgba.data() + std::size_t{y} * width * 4;
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels fails as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace scorvel::png
