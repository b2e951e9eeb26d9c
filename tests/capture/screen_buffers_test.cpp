/*
 * Checks that screen-sized buffers are recycled between captures. A buffer is handed out by take
 * and comes back either directly through give_back or, once wrapped by share, when its last holder
 * lets go. Reuse is proved by comparing addresses or a marked first byte.
 */
#include <gmock/gmock.h>

#include "capture/screen_buffers.h"

namespace scorvel::capture {
namespace {

constexpr std::size_t kScreen = 64 * 32 * 4;

TEST(ScreenBuffers, AFrameAndAPictureThatGoComeBackForTheNextCaptureAsTheSameMemory) {
  auto buffers = std::make_shared<ScreenBuffers>();
  auto grab = buffers->take(kScreen);
  auto frozen = buffers->take(kScreen);
  ASSERT_EQ(grab.size(), kScreen);
  const auto* grab_memory = grab.data();
  const auto* frozen_memory = frozen.data();
  {
    auto picture = buffers->share(std::move(frozen));
    auto frame = buffers->share(RgbaImage{64, 32, std::move(grab)});
    // This second holder outlives the reset below, so the frozen buffer goes back only at the end
    // of the block.
    auto still_held = picture;
    picture.reset();
  }
  // Both are held at once, so they must be two different buffers; which comes first is left open.
  const auto first = buffers->take(kScreen), second = buffers->take(kScreen);
  EXPECT_THAT((std::vector{first.data(), second.data()}), testing::UnorderedElementsAre(grab_memory, frozen_memory));
  // Nothing more is kept: a third take is new memory of the size asked.
  EXPECT_EQ(buffers->take(kScreen).size(), kScreen);
}

// New buffers come filled with 0xFF: a kept one still holds the mark written into it.
TEST(ScreenBuffers, KeepsOnlyTheLastSizeAtMostTwoAndNothingOnceReleased) {
  auto buffers = std::make_shared<ScreenBuffers>();
  struct Case {
    const char* what;
    std::size_t given_back;
    std::size_t taken;
    bool released;
    bool reused;
  } cases[] = {
      {"same size", kScreen, kScreen, false, true},
      {"another monitor's size", kScreen, 2 * kScreen, false, false},
      {"released when the captures paused", kScreen, kScreen, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto taken = buffers->take(c.given_back);
    taken[0] = 7;
    // The count is read at this moment, so no take lies after it and the release applies. The
    // buffer is still out, and giving it back afterwards must not store it again.
    if (c.released) buffers->release_unless_taken_since(buffers->takes());
    buffers->give_back(std::move(taken));
    EXPECT_EQ(buffers->take(c.taken)[0] == 7, c.reused);
  }
  // Three given back: the two newest are kept.
  std::vector<std::vector<std::uint8_t>> in_use;
  for (std::uint8_t mark = 1; mark <= 3; ++mark) {
    in_use.push_back(buffers->take(kScreen));
    in_use.back()[0] = mark;
  }
  for (auto& b : in_use) buffers->give_back(std::move(b));
  const auto a = buffers->take(kScreen), b = buffers->take(kScreen);
  EXPECT_THAT((std::vector<int>{a[0], b[0]}), testing::UnorderedElementsAre(2, 3));
}

TEST(ScreenBuffers, AReleaseAskedBeforeTheLastTakeKeepsTheBuffers) {
  auto buffers = std::make_shared<ScreenBuffers>();
  const auto mark = buffers->takes();
  auto taken = buffers->take(kScreen);
  const auto* memory = taken.data();
  // The take above moved the count past mark, so this release does nothing and the buffer given
  // back next is kept.
  buffers->release_unless_taken_since(mark);
  buffers->give_back(std::move(taken));
  EXPECT_EQ(buffers->take(kScreen).data(), memory);
}

}  // namespace
}  // namespace scorvel::capture
