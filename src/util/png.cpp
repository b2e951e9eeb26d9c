/*
 * Converts between packed RGBA pixels and PNG bytes in memory through libpng's simplified
 * png_image calls. Either direction takes two calls on one png_image: the first yields the size,
 * the second fills a vector made to that size. A failing call leaves its text in the image's
 * message, which becomes the returned error.
 */
#include "util/png.h"

#include <png.h>


namespace scorvel::png {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba) {
  const auto fail = [](std::string_view why) { return std::unexpected(std::string(why)); };
  if (width == 0 || height == 0) return fail("image has no pixels");
  // Dividing avoids an overflowing product: 399 bytes for 10 × 10 give 99 whole pixels, so 9 full
  // rows, and are refused. Spare bytes at the end are accepted.
  if (width > 0x7fffffffU / 4 || rgba.size() / 4 / width < height) return fail("too few bytes for the image size");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return fail(why);
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return fail(why);
  }
  out.resize(size);
  return out;
}

std::expected<RgbaPixels, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected(why);
  }
  // Must precede PNG_IMAGE_SIZE, which works from the format: RGBA makes it four bytes a pixel
  // whatever the file stores.
  image.format = PNG_FORMAT_RGBA;
  RgbaPixels pixels{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected(why);
  }
  return pixels;
}

}  // namespace scorvel::png
