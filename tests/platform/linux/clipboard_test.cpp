#include <gtest/gtest.h>

#include <optional>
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

// The size an image states in its header, read before any decoder sees it.
TEST(ClipboardImage, TheSizeIsReadFromAPngOrBmpHeader) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                         0, 0, 0x75, 0x30, 0, 0, 0x01, 0x2c, 8, 6, 0, 0, 0};
  std::vector<std::uint8_t> bmp(54, 0);
  bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40;
  bmp[18] = 0x30, bmp[19] = 0x75;                               // 30000 wide
  bmp[22] = 0xd4, bmp[23] = 0xfe, bmp[24] = 0xff, bmp[25] = 0xff;  // -300: rows from the top
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
  };
  const Case cases[] = {
      {"png", png, std::pair{30000u, 300u}},
      {"bmp", bmp, std::pair{30000u, 300u}},
      {"png cut short", {png.begin(), png.begin() + 20}, std::nullopt},
      {"jpeg", {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = image_header_size(c.bytes);
    ASSERT_EQ(size.has_value(), c.size.has_value());
    if (size) {
      EXPECT_EQ(std::pair(size->width, size->height), *c.size);
    }
  }
}

// A 30000 x 30000 PNG is refused from its header alone: no decoder reads it (one would make a
// 2.7 GB bitmap first), so even a header whose checksum is wrong is refused as too large.
TEST(ClipboardImage, AnImageBeyondTheLimitsIsRefusedBeforeItIsDecoded) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                         0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef};
  auto read = decode_image("image/png", png, ImageLimits{16384, 16384ull * 16384});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ClipboardReadFailure::Kind::TooLarge);
  EXPECT_EQ(read.error().width, 30000u);
  EXPECT_EQ(read.error().height, 30000u);
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
