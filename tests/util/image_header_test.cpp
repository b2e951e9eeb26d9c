/*
 * Checks that read() finds format, width and height in PNG, BMP, JPEG, GIF and TIFF data, and
 * gives nothing for headers that lack a size or for input of another kind. Small builders put the
 * files together byte by byte from little- and big-endian pieces, and one table of cases compares
 * what read() returns with the size written in.
 */
#include "util/image_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace scorvel::image_header {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The left side is taken by value, so the append works on a copy and a chain such as text(...) +
// le16(...) leaves its operands alone.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes le16(unsigned v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
Bytes le32(unsigned v) { return le16(v & 0xffff) + le16(v >> 16); }
Bytes be16(unsigned v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes be32(unsigned v) { return be16(v >> 16) + be16(v & 0xffff); }

// A GIF: its logical screen, then one frame per (left, top, width, height), each with a local
// colour table of two entries and one data sub-block, after a graphic control extension.
Bytes gif(unsigned width, unsigned height, std::vector<std::array<unsigned, 4>> frames) {
  Bytes b = text("GIF89a") + le16(width) + le16(height) + Bytes{0x80, 0, 0} + Bytes(6, 0);  // global table of 2
  for (const auto& f : frames) {
    b = b + Bytes{0x21, 0xf9, 4, 0, 0, 0, 0, 0};
    b = b + Bytes{0x2c} + le16(f[0]) + le16(f[1]) + le16(f[2]) + le16(f[3]) + Bytes{0x80} + Bytes(6, 0);
    b = b + Bytes{2, 2, 0x4c, 0x01, 0};
  }
  return b + Bytes{0x3b};
}

// A TIFF whose first directory holds `entries` (tag, type, value), little- or big-endian.
Bytes tiff(bool little, std::vector<std::array<unsigned, 3>> entries) {
  auto u16 = little ? le16 : be16;
  auto u32 = little ? le32 : be32;
  // The offset 8 places the directory right after the header: two byte-order letters, the number
  // 42 and the offset itself.
  Bytes b = (little ? text("II") + le16(42) : text("MM") + be16(42)) + u32(8) + u16(unsigned(entries.size()));
  for (const auto& [tag, type, value] : entries) {
    b = b + u16(tag) + u16(type) + u32(1);
    // A type 3 value fills the first two of the four value bytes in either byte order, so the
    // padding comes after it.
    b = b + (type == 3 ? u16(value) + Bytes{0, 0} : u32(value));
  }
  return b + u32(0);
}

Bytes jpeg_with_frame(unsigned sof, unsigned width, unsigned height) {
  const Bytes app0 = Bytes{0xff, 0xe0} + be16(16) + text("JFIF") + Bytes(10, 0);
  const Bytes tables = Bytes{0xff, 0xc4} + be16(4) + Bytes{0, 0};  // DHT: not a frame
  // The extra 0xff pair is padding before the marker, which a reader has to skip. The length 11
  // counts itself: 2 + 1 + 2 + 2 + 1 + 3. Height comes before width.
  return Bytes{0xff, 0xd8} + app0 + tables + Bytes{0xff, 0xff} + Bytes{0xff, std::uint8_t(sof)} + be16(11) +
         Bytes{8} + be16(height) + be16(width) + Bytes{1, 1, 0x11, 0};
}

TEST(ImageHeader, EveryAcceptedFormatStatesItsSizeAndNothingElseIsRecognised) {
  // Cut to 20 bytes this loses the height: 8 of signature, 4 of length, 4 of name and 4 of width
  // remain.
  const Bytes png = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'} + be32(13) + text("IHDR") + be32(30000) +
                    be32(300) + Bytes{8, 6, 0, 0, 0};
  // A negative height marks rows stored from the top; the reader has to give 300, not the wrapped
  // unsigned number.
  const Bytes bmp = text("BM") + Bytes(12, 0) + le32(40) + le32(30000) + le32(unsigned(-300)) + Bytes(28, 0);
  const Bytes os2_bmp = text("BM") + Bytes(12, 0) + le32(12) + le16(640) + le16(480) + le16(1) + le16(24);
  const Bytes svg = text("<svg xmlns='http://www.w3.org/2000/svg' width='16000' height='16000'/>");
  const std::vector<std::array<unsigned, 3>> sides = {{256, 3, 20000}, {257, 4, 19000}, {258, 3, 8}};
  const Bytes small_gif = gif(10, 10, {{0, 0, 4, 4}});
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<Stated> stated;
  };
  // A GIF's size is its screen stretched to reach the far edge of its frames: 60000 + 5000 = 65000
  // by 5 + 20 = 25 for a 10 by 10 screen. The cut one has lost its frame's end, and the screen
  // size still counts.
  const Case cases[] = {
      {"png", png, Stated{Format::Png, 30000, 300}},
      {"png cut short", Bytes(png.begin(), png.begin() + 20), std::nullopt},
      {"bmp from the top", bmp, Stated{Format::Bmp, 30000, 300}},
      {"bmp with a core header", os2_bmp, Stated{Format::Bmp, 640, 480}},
      {"jpeg: the frame after other segments", jpeg_with_frame(0xc0, 4000, 3000), Stated{Format::Jpeg, 4000, 3000}},
      {"progressive jpeg", jpeg_with_frame(0xc2, 65535, 7), Stated{Format::Jpeg, 65535, 7}},
      {"jpeg whose height comes later", jpeg_with_frame(0xc0, 100, 0), std::nullopt},
      {"jpeg without a frame", Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0},
       std::nullopt},
      {"gif of 65535 squared", gif(65535, 65535, {{0, 0, 1, 1}}), Stated{Format::Gif, 65535, 65535}},
      {"gif frame reaching past its screen", gif(10, 10, {{0, 0, 4, 4}, {60000, 5, 5000, 20}}),
       Stated{Format::Gif, 65000, 25}},
      {"gif cut inside a frame", Bytes(small_gif.begin(), small_gif.end() - 3),
       Stated{Format::Gif, 10, 10}},
      {"gif without its screen", text("GIF89a") + le16(10), std::nullopt},
      {"little-endian tiff", tiff(true, sides), Stated{Format::Tiff, 20000, 19000}},
      {"big-endian tiff", tiff(false, sides), Stated{Format::Tiff, 20000, 19000}},
      {"tiff without a height", tiff(true, {{256, 3, 20}}), std::nullopt},
      {"tiff whose directory lies past its end", text("II") + le16(42) + le32(4000), std::nullopt},
      {"svg", svg, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stated = read(c.bytes);
    ASSERT_EQ(stated.has_value(), c.stated.has_value());
    if (!stated) continue;
    EXPECT_EQ(stated->format, c.stated->format);
    EXPECT_EQ(stated->width, c.stated->width);
    EXPECT_EQ(stated->height, c.stated->height);
  }
}

}  // namespace
}  // namespace scorvel::image_header
