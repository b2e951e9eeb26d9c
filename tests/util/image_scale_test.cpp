/*
 * Checks the downscaler on tiny RGBA images through one table of worked cases. Each row holds a
 * source, both sizes and the expected bytes. A refused request answers with an empty vector, so
 * good and refused rows share one comparison.
 */
#include <gmock/gmock.h>

#include "util/image_scale.h"

namespace scorvel::util {
namespace {

using Pixels = std::vector<std::uint8_t>;

TEST(ScaleDownRgba, EachTargetPixelIsTheAlphaWeightedMeanOfTheSourcePixelsItCovers) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    Pixels source;
    std::uint32_t out_width, out_height;
    Pixels expected;
  };
  // In the first row red is (0 + 100 + 200 + 100) / 4 = 100. In the second, alpha is 255 / 2,
  // rounded up to 128, and blue stays 255 because the transparent pixel has no weight.
  const std::vector<Case> cases{
      {"two by two to one", 2, 2, {0, 0, 0, 255, 100, 100, 100, 255, 200, 0, 0, 255, 100, 0, 200, 255}, 1, 1,
       {100, 25, 75, 255}},
      // A transparent pixel lends its alpha but not its colour.
      {"transparent red beside opaque blue", 2, 1, {255, 0, 0, 0, 0, 0, 255, 255}, 1, 1, {0, 0, 255, 128}},
      {"all transparent", 2, 1, {255, 0, 0, 0, 0, 255, 0, 0}, 1, 1, {0, 0, 0, 0}},
      // Three columns into two: the first takes one, the second two.
      {"uneven columns", 3, 1, {10, 10, 10, 255, 20, 20, 20, 255, 40, 40, 40, 255}, 2, 1,
       {10, 10, 10, 255, 30, 30, 30, 255}},
      {"same size", 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"larger target", 1, 1, {1, 2, 3, 4}, 2, 1, {}},
      {"empty target", 2, 2, Pixels(16, 9), 0, 1, {}},
      {"short source", 2, 2, Pixels(12, 9), 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scale_down_rgba(c.source, c.width, c.height, c.out_width, c.out_height), c.expected);
  }
}

}  // namespace
}  // namespace scorvel::util
