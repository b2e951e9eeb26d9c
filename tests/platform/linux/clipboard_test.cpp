#include <gtest/gtest.h>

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

}  // namespace
}  // namespace scorvel::platform::linux_backend
