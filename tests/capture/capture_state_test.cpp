/*
 * Checks the state that the threads of a capture share: the generation counter, the slot for one
 * ink layer, and the frame's state. The generation ties them together, since a caller passes the
 * number it was given and anything done for another capture must have no effect. Most cases run on
 * one thread; two add a second thread to test the counter and the wait for ink under real
 * concurrency.
 */
#include <gmock/gmock.h>

#include <stdexcept>
#include <thread>

#include "capture/capture_state.h"

namespace scorvel::capture {
namespace {

using namespace std::chrono_literals;

TEST(CaptureGeneration, StartsEndsAndAdvancesByTheRule) {
  CaptureState s;
  EXPECT_EQ(s.begin(), 1u);
  EXPECT_TRUE(s.is_current(1));
  // Ended without the finish flag (copy, pin): the number stays.
  EXPECT_TRUE(s.deactivate(1));
  EXPECT_FALSE(s.is_current(1));
  EXPECT_EQ(s.generation(), 1u);
  EXPECT_FALSE(s.deactivate(1));
  // Ended with it (Esc, the key again): one more.
  EXPECT_EQ(s.begin(), 2u);
  EXPECT_TRUE(s.deactivate(2));
  s.advance_past(2);
  EXPECT_EQ(s.generation(), 3u);
  EXPECT_FALSE(s.active());
  // A late advance for an ended capture leaves a newer one alone.
  EXPECT_EQ(s.begin(), 4u);
  s.advance_past(2);
  // 3 came from the advance and was never begun, so ending it must not end capture 4.
  EXPECT_FALSE(s.deactivate(3));
  EXPECT_TRUE(s.is_current(4));
}

TEST(CaptureGeneration, AnEndedGenerationIsNeverSeenCurrentUnderStartsAndEnds) {
  CaptureState s;
  std::atomic<std::uint64_t> last_ended{0};
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!stop) {
      // Zero means nothing has ended yet, as the first generation is 1.
      const auto ended = last_ended.load();
      if (ended != 0 && s.is_current(ended)) ++wrong;
    }
  });
  for (int i = 0; i < 200000; ++i) {
    const auto g = s.begin();
    s.deactivate(g);
    // Alternates the two ways to end: 1 ends and stays 1, 2 ends and becomes 3, so the next begin
    // gives 4.
    if (i % 2) s.advance_past(g);
    // Published last: stored before deactivate, the reader could rightly find g still current and
    // count a false error.
    last_ended = g;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CaptureInk, TakesOnlyTheLayerOfItsGeneration) {
  auto layer = [](std::uint64_t g) { return InkLayer{.generation = g}; };
  {
    SCOPED_TRACE("exact generation");
    CaptureShared shared;
    store_capture_ink(shared, layer(5));
    auto taken = take_capture_ink(shared, 5, 10ms);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->generation, 5u);
    EXPECT_FALSE(*shared.ink.lock());
  }
  {
    SCOPED_TRACE("an older layer waits out the deadline and stays");
    CaptureShared shared;
    store_capture_ink(shared, layer(4));
    EXPECT_FALSE(take_capture_ink(shared, 5, 20ms));
    auto slot = shared.ink.lock();
    ASSERT_TRUE(*slot);
    EXPECT_EQ((*slot)->generation, 4u);
  }
  {
    SCOPED_TRACE("a newer layer answers none at once");
    CaptureShared shared;
    store_capture_ink(shared, layer(6));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(take_capture_ink(shared, 5, 5s));
    // Well under the 5 s limit, so a take that waited it out fails while a slow machine still
    // passes.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
  }
  {
    SCOPED_TRACE("another thread submits while the capture waits");
    CaptureShared shared;
    std::thread submitter([&] {
      // Gives the take time to start waiting, so layer 4 should wake it without ending the wait.
      // If both layers arrive first, 5 has replaced 4 and the result is the same.
      std::this_thread::sleep_for(5ms);
      store_capture_ink(shared, layer(4));
      store_capture_ink(shared, layer(5));
    });
    auto taken = take_capture_ink(shared, 5, 5s);
    submitter.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->generation, 5u);
  }
  {
    SCOPED_TRACE("poisoned slot");
    CaptureShared shared;
    store_capture_ink(shared, layer(5));
    try {
      auto held = shared.ink.lock();
      // Unwinding through the held guard is what poisons the slot; the take then answers none
      // although layer 5 matches.
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(take_capture_ink(shared, 5, 10ms));
  }
}

TEST(CaptureFrameState, PreviewPathOnlyOnAReadyFrame) {
  CaptureFrame frame;
  frame.set_preview_path("/tmp/a.png");
  frame.set(CaptureFrame::Failed{"Screen capture failed"});
  frame.set_preview_path("/tmp/a.png");
  auto state = frame.snapshot();
  ASSERT_TRUE(state && std::holds_alternative<CaptureFrame::Failed>(*state));
  // Ready starts without a path, so the one read below can only come from the call after it.
  frame.set(CaptureFrame::Ready{std::make_shared<RgbaImage>(), std::nullopt});
  frame.set_preview_path("/tmp/b.png");
  state = frame.snapshot();
  ASSERT_TRUE(state && std::holds_alternative<CaptureFrame::Ready>(*state));
  EXPECT_EQ(std::get<CaptureFrame::Ready>(*state).preview_path, "/tmp/b.png");
}

}  // namespace
}  // namespace scorvel::capture
