// The frozen frame painted natively over the capture page: on the screen with the capture layer's
// first frame, equal to the published frame (drawing included), and gone once the page has painted
// the same frame or the capture ends.

#include <gmock/gmock.h>

#include "capture/capture_commands.h"
#include "capture_world.h"

namespace scorvel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using M = state::OverlayMode;

// The cover's pixel at (x, y): blue, green, red, unused.
std::array<int, 4> cover_pixel(const platform::FrozenFrame& frame, int x, int y) {
  const auto* p = frame.pixels.data.get() + static_cast<std::size_t>(y) * frame.stride + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void start(CaptureWorld& w, M mode, bool ink_before_grab) {
  w.build();
  if (mode == M::Drawing) {
    overlay::toggle_drawing_mode(*w.app);
    w.settle();
  }
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  if (ink_before_grab) { ASSERT_TRUE(w.page_submits_one_red_pixel(1)); }
  w.fake.calls.clear();
  ASSERT_EQ(w.run_threads("tindrelo-capture"), 1);
  w.settle();
}

TEST(CaptureCover, TheFrozenFrameIsOnTheCaptureLayerFromItsFirstFrameWithTheDrawingIn) {
  struct Case {
    const char* name;
    M mode;
    bool ink_before_grab;
    // The layer shows with the cover on it; else (the drawing came late) the layer shows first,
    // the page's drawing on it, and the cover follows.
    bool cover_first;
    std::array<int, 4> at_3_2;
  };
  const Case cases[] = {
      {"from the desktop", M::Hidden, false, true, {3, 2, 0x80, 255}},
      {"while drawing, the drawing handed over by the grab", M::Drawing, true, true, {0, 0, 255, 255}},
      {"while drawing, the page silent", M::Drawing, false, false, {3, 2, 0x80, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureWorld w;
    ASSERT_NO_FATAL_FAILURE(start(w, c.mode, c.ink_before_grab));
    const auto shown = w.fake.calls.matching({"show_frozen_cover overlay", "show overlay"});
    if (c.cover_first)
      EXPECT_THAT(shown, ElementsAre("show_frozen_cover overlay 1920x1080", "show overlay activate"));
    else
      EXPECT_THAT(shown, ElementsAre("show overlay activate", "show_frozen_cover overlay 1920x1080"));
    const auto& cover = w.window("overlay").cover;
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover_pixel(*cover, 3, 2), c.at_3_2);
    EXPECT_EQ(cover_pixel(*cover, 300, 200), (std::array<int, 4>{300 & 0xff, 200, 0x80, 255}));
    // The cover shows what the page will show: the published frame, pixel for pixel.
    auto state = capture::current_session(*w.capture().shared)->frame->snapshot();
    ASSERT_TRUE(state && std::holds_alternative<capture::CaptureFrame::Ready>(*state));
    const auto& image = *std::get<capture::CaptureFrame::Ready>(*state).image;
    const auto* rgba = &image.pixels[(2 * std::size_t{image.width} + 3) * 4];
    EXPECT_EQ((std::array<int, 4>{rgba[2], rgba[1], rgba[0], 255}), c.at_3_2);
  }
}

// The frozen frame lies beneath the page's chrome for the whole capture: it carries this
// capture's marker, the page's report that it painted changes nothing about it, and each report
// starts the pin window's pre-warm once, after the capture UI is up rather than with its start.
TEST(CaptureCover, StaysBeneathThePageForTheWholeCaptureMarkedForItsGeneration) {
  {
    SCOPED_TRACE("painted");
    CaptureWorld w;
    ASSERT_NO_FATAL_FAILURE(start(w, M::Hidden, false));
    ASSERT_TRUE(w.window("overlay").cover);
    EXPECT_EQ(w.window("overlay").cover->marker, capture::capture_marker(1));
    EXPECT_NE(capture::capture_marker(1), capture::capture_marker(2));
    EXPECT_EQ(capture::capture_marker(0x123456789), (std::vector<std::uint32_t>{0x0c0d02u, 0x030001u, 0x060704u}));
    EXPECT_EQ(w.run_threads("tindrelo-pin-prewarm"), 0) << "the pre-warm waits for the capture UI";
    w.fake.calls.clear();
    capture::capture_frame_painted(*w.app, 0);  // an older capture's page
    capture::capture_frame_painted(*w.app, 1);
    capture::capture_frame_painted(*w.app, 1);
    w.advance(w.context().timings.cover_release_limit);
    w.settle();
    EXPECT_THAT(w.fake.calls.matching({"release_frozen_cover overlay", "hide_frozen_cover overlay"}), ElementsAre());
    EXPECT_TRUE(w.window("overlay").cover);
    EXPECT_EQ(w.run_threads("tindrelo-pin-prewarm"), 1);
  }
  {
    SCOPED_TRACE("ended before the page painted");
    CaptureWorld w;
    ASSERT_NO_FATAL_FAILURE(start(w, M::Drawing, true));
    ASSERT_TRUE(w.window("overlay").cover);
    w.fake.calls.clear();
    capture::end_capture(*w.app, 1, true);
    w.settle();
    EXPECT_FALSE(w.window("overlay").cover);
    // Off before the overlay shows its drawing again.
    EXPECT_THAT(w.fake.calls.matching({"hide_frozen_cover overlay", "show overlay"}),
                ElementsAre("hide_frozen_cover overlay", "show overlay activate"));
  }
}

TEST(CaptureCover, AFrameWithTooFewPixelsIsRefused) {
  platform::FrozenFrame frame{
      .width = 4, .height = 2, .stride = 16, .pixels = std::make_shared<std::vector<std::uint8_t>>(16 + 15)};
  EXPECT_FALSE(platform::frozen_frame_fits(frame));
  frame.pixels = std::make_shared<std::vector<std::uint8_t>>(32);
  EXPECT_TRUE(platform::frozen_frame_fits(frame));
  frame.stride = 12;
  EXPECT_FALSE(platform::frozen_frame_fits(frame));
}

}  // namespace
}  // namespace scorvel::testing
