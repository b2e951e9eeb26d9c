#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/clipboard.h"

namespace scorvel::platform::linux_backend {
namespace {

TEST(ClipboardImage, RowsWithPaddingAndWithoutAlphaBecomeBgra) {
  // Two rows of two RGB pixels, each row padded to 8 bytes.
  const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  auto image = bgra_from_rows(rgb, 2, 2, 8, 3);
  EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));

  const std::uint8_t rgba[] = {1, 2, 3, 40, 0xEE, 0xEE, 0xEE, 0xEE, 5, 6, 7, 80};
  image = bgra_from_rows(rgba, 1, 2, 8, 4);
  EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{3, 2, 1, 40, 7, 6, 5, 80}));
}

// A 30000 x 30000 PNG is refused from its header alone: no decoder reads it (one would make a
// 2.7 GB bitmap first), so even a header whose checksum is wrong is refused as too large.
TEST(ClipboardImage, AnImageBeyondTheLimitsIsRefusedBeforeItIsDecoded) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                         0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef};
  auto read = decode_image(png, ImageLimits{16384, 16384ull * 16384});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ClipboardReadFailure::Kind::TooLarge);
  EXPECT_EQ(read.error().width, 30000u);
  EXPECT_EQ(read.error().height, 30000u);
}


// How much the process's peak resident memory grew while `work` ran.
template <class F>
std::uint64_t peak_growth_bytes(F work) {
  const auto field = [](std::string_view name) -> std::uint64_t {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with(name)) return std::stoull(line.substr(name.size())) * 1024;
    ADD_FAILURE() << name << " is not in /proc/self/status";
    return 0;
  };
  // Writing 5 resets the peak to the memory in use now.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) ADD_FAILURE() << "the peak could not be reset";
  const std::uint64_t before = field("VmRSS:");
  work();
  const std::uint64_t peak = field("VmHWM:");
  return peak > before ? peak - before : 0;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
void put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, unsigned v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// A GIF whose logical screen is `side` squared, with one black pixel as its only frame.
std::vector<std::uint8_t> gif_screen(unsigned side) {
  auto b = bytes_of("GIF89a");
  put16(b, side), put16(b, side);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4c, 0x01, 0, 0x3b});
  return b;
}

// An 8-bit grey TIFF of `side` squared, every row black, packed with PackBits into one strip.
std::vector<std::uint8_t> tiff_black(unsigned side) {
  std::vector<std::uint8_t> strip;
  for (std::uint64_t left = std::uint64_t{side} * side; left > 0;) {
    const unsigned run = unsigned(std::min<std::uint64_t>(left, 128));
    strip.push_back(std::uint8_t(257 - run)), strip.push_back(0);  // `run` zero bytes
    left -= run;
  }
  auto b = bytes_of("II");
  put16(b, 42), put32(b, 8);
  const unsigned entries[][3] = {{256, 4, side}, {257, 4, side},   {258, 3, 8}, {259, 3, 32773}, {262, 3, 1},
                                 {273, 4, 0},    {277, 3, 1},      {278, 4, side}, {279, 4, unsigned(strip.size())}};
  const unsigned data = 8 + 2 + 9 * 12 + 4;
  put16(b, 9);
  for (const auto& e : entries) {
    put16(b, e[0]), put16(b, e[1]), put32(b, 1);
    const unsigned value = e[0] == 273 ? data : e[2];
    if (e[1] == 3) put16(b, value), put16(b, 0);
    else put32(b, value);
  }
  put32(b, 0);
  b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

// Hostile images from the clipboard, each a few bytes stating a bitmap far beyond the limits, or
// an SVG within them whose filter alone takes gigabytes: refused before any decoder runs, so the
// refusal costs no memory. (The limits are small here so that a decoder that ran would show.)
TEST(ClipboardImage, GifTiffAndSvgAreRefusedBeforeAnyDecoding) {
  const ImageLimits limits{4096, 4096ull * 4096};
  const auto svg = bytes_of(
      "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'><filter id='b'><feGaussianBlur "
      "stdDeviation='400'/></filter><rect width='4000' height='4000' fill='red' filter='url(#b)'/></svg>");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ClipboardReadFailure::Kind kind;
    std::uint64_t side;  // TooLarge: the size the header states
  };
  const Case cases[] = {
      {"gif of 12000 squared", gif_screen(12000), ClipboardReadFailure::Kind::TooLarge, 12000},
      {"tiff of 8000 squared", tiff_black(8000), ClipboardReadFailure::Kind::TooLarge, 8000},
      {"svg with a large blur", svg, ClipboardReadFailure::Kind::Unreadable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardImageRead read;
    const std::uint64_t grew = peak_growth_bytes([&] { read = decode_image(c.bytes, limits); });
    EXPECT_LT(grew, 32u << 20) << "peak memory grew by " << (grew >> 20) << " MiB";
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    if (c.kind == ClipboardReadFailure::Kind::TooLarge) {
      EXPECT_EQ(read.error().width, c.side);
      EXPECT_EQ(read.error().height, c.side);
    } else {
      EXPECT_EQ(read.error().text, "the image cannot be decoded: it is none of PNG, BMP, JPEG, GIF and TIFF");
    }
  }
}

// Within the limits, every accepted format is decoded by what its bytes are, whatever type the
// owner gave them.
TEST(ClipboardImage, SmallGifAndTiffAreDecoded) {
  const ImageLimits limits{4096, 4096ull * 4096};
  for (const auto& bytes : {gif_screen(1), tiff_black(3)}) {
    auto read = decode_image(bytes, limits);
    ASSERT_TRUE(read) << read.error().text;
    ASSERT_TRUE(*read);
    EXPECT_GT((*read)->width, 0);
    EXPECT_EQ((*read)->pixels[3], 255);
  }
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
