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
  pool.set_keeping(false);
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

// The program's pool keeps only while a capture runs: between captures no screen's pages stay.
TEST(PixelBufferPool, WhileNotKeepingItFreesWhatIsGivenBackAndStoppingFreesWhatItKept) {
  PixelBufferPool pool(4, kMiB, false);
  pool.give_back(filled(8 * kMiB));
  EXPECT_EQ(pool.kept_bytes(), 0u) << "before the first capture";
  pool.set_keeping(true);
  pool.give_back(filled(8 * kMiB));
  pool.give_back(filled(4 * kMiB));
  EXPECT_EQ(pool.kept_bytes(), 12 * kMiB);
  pool.set_keeping(false);
  EXPECT_EQ(pool.kept_bytes(), 0u) << "the capture's end";
  pool.give_back(filled(8 * kMiB));
  EXPECT_EQ(pool.kept_bytes(), 0u) << "a copy's buffer given back after the end";
  EXPECT_EQ(pool.take(8 * kMiB).size(), 8 * kMiB);
}

// The platform's page advice reaches a new screen buffer before anything is written to it, and
// neither a kept buffer nor a small one.
TEST(PixelBufferPool, ANewScreenBufferIsAdvisedBeforeItsFirstWrite) {
  struct Advised {
    const void* data;
    std::size_t bytes;
  };
  static std::vector<Advised> advised;
  advised.clear();
  PixelBufferPool pool(4, kMiB);
  pool.set_fresh_pages_advice([](void* data, std::size_t bytes) {
    // Poisoned here: the vector's own first write (its zero fill) must come after the advice.
    static_cast<std::uint8_t*>(data)[bytes - 1] = 0xee;
    advised.push_back({data, bytes});
  });
  auto screen = pool.take(8 * kMiB);
  ASSERT_EQ(advised.size(), 1u);
  EXPECT_EQ(advised[0].data, screen.data());
  EXPECT_EQ(advised[0].bytes, 8 * kMiB);
  EXPECT_EQ(screen.back(), 0) << "the buffer was filled after the advice";
  const auto* data = screen.data();
  pool.give_back(std::move(screen));
  EXPECT_EQ(pool.take(4 * kMiB).data(), data);
  (void)pool.take(64 * 1024);
  EXPECT_EQ(advised.size(), 1u) << "a kept buffer and a small one are not advised";
}

}  // namespace
}  // namespace scorvel::util
