#include "util/pixel_buffers.h"

#include <gtest/gtest.h>

namespace scorvel::util {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::vector<std::uint8_t> filled(std::size_t bytes) { return std::vector<std::uint8_t>(bytes, 0xab); }

// The pool's point: a buffer given back is the one taken next, its pages already there.
TEST(PixelBufferPool, ABufferGivenBackServesTheNextTakeThatFitsTheSmallestFirst) {
  PixelBufferPool pool(4, kMiB);
  auto big = filled(8 * kMiB), middle = filled(2 * kMiB);
  const auto* big_data = big.data();
  const auto* middle_data = middle.data();
  pool.give_back(std::move(big));
  pool.give_back(std::move(middle));

  auto crop = pool.take(2 * kMiB - 40);
  EXPECT_EQ(crop.data(), middle_data) << "the smallest buffer that holds it";
  EXPECT_EQ(crop.size(), 2 * kMiB - 40);
  auto screen = pool.take(8 * kMiB);
  EXPECT_EQ(screen.data(), big_data);
  auto more = pool.take(3 * kMiB);
  EXPECT_NE(more.data(), big_data);
  EXPECT_EQ(more.size(), 3 * kMiB) << "a new one when none is kept";
}

// A few screens at most, and never a small image's buffer nor a screen's pages for a small one.
TEST(PixelBufferPool, ItKeepsTheLargestFewAndNothingSmall) {
  PixelBufferPool pool(2, kMiB);
  pool.give_back(filled(kMiB / 2));
  EXPECT_EQ(pool.kept_bytes(), 0u);
  pool.give_back(filled(2 * kMiB));
  pool.give_back(filled(8 * kMiB));
  pool.give_back(filled(4 * kMiB));
  EXPECT_EQ(pool.kept_bytes(), 12 * kMiB) << "the 2 MiB buffer went";

  auto small = pool.take(64 * 1024);
  EXPECT_EQ(small.size(), 64u * 1024);
  EXPECT_EQ(pool.kept_bytes(), 12 * kMiB) << "a small take leaves the screens' buffers alone";
  pool.release();
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

}  // namespace
}  // namespace scorvel::util
