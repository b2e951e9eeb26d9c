#include <gmock/gmock.h>

#include "capture/capture_image.h"
#include "pin/pin_manager.h"

namespace scorvel::capture {
namespace {

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  RgbaImage image{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), c.begin(), c.end());
  return image;
}

InkLayer layer_of(const RgbaImage& image, std::uint32_t ox = 0, std::uint32_t oy = 0) {
  return InkLayer{.pixels = image.pixels, .width = image.width, .height = image.height, .offset_x = ox, .offset_y = oy};
}

std::array<std::uint8_t, 4> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(CaptureComposite, SourceOverTable) {
  using P = std::array<std::uint8_t, 4>;
  struct Case {
    const char* what;
    P under, ink, expected;
  };
  const Case cases[] = {
      {"transparent ink leaves the grab", {10, 20, 30, 255}, {200, 0, 0, 0}, {10, 20, 30, 255}},
      {"opaque ink replaces it", {10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
      // floor((S*128 + D*127 + 127) / 255), alpha 255.
      {"half alpha", {100, 0, 255, 255}, {200, 255, 0, 128}, {(200 * 128 + 100 * 127 + 127) / 255, 128, 127, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = solid(2, 2, c.under);
    composite_ink_layer(image, layer_of(solid(2, 2, c.ink)), 0, 0);
    EXPECT_EQ(at(image, 1, 1), c.expected);
  }
}

TEST(CaptureComposite, BakeInkPlacesScalesOrClips) {
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, grey{9, 9, 9, 255};
  {
    SCOPED_TRACE("offsets: placed as is, the part outside dropped");
    auto image = solid(8, 4, grey);
    bake_ink(image, layer_of(solid(3, 2, red), 6, 3), {});
    EXPECT_EQ(at(image, 6, 3), red);
    EXPECT_EQ(at(image, 7, 3), red);
    EXPECT_EQ(at(image, 5, 3), grey);
    EXPECT_EQ(at(image, 6, 2), grey);
  }
  {
    SCOPED_TRACE("no offsets, other size: scaled to the grab");
    auto image = solid(8, 8, grey);
    auto half = solid(4, 4, {0, 0, 0, 0});
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) std::ranges::copy(red, half.pixels.begin() + (y * 4 + x) * 4);
    bake_ink(image, layer_of(half), {});
    EXPECT_EQ(at(image, 0, 0), red);
    EXPECT_EQ(at(image, 7, 7), grey);
  }
  {
    SCOPED_TRACE("the canvas of an overlay one pixel short of the grab: placed as drawn, not scaled");
    auto image = solid(8, 8, grey);
    auto layer = layer_of(solid(1, 1, red), 2, 2);
    layer.canvas_width = 8;
    layer.canvas_height = 7;
    bake_ink(image, layer, {0, 0, 8, 7});
    EXPECT_EQ(at(image, 2, 2), red);
    EXPECT_EQ(at(image, 3, 3), grey);
    EXPECT_EQ(at(image, 1, 1), grey);
  }
  {
    SCOPED_TRACE("a capped canvas: its offsets and size scale to the overlay");
    auto image = solid(8, 8, grey);
    auto layer = layer_of(solid(1, 1, red), 2, 2);
    layer.canvas_width = 4;
    layer.canvas_height = 4;
    bake_ink(image, layer, {0, 0, 8, 8});
    EXPECT_EQ(at(image, 4, 4), red);
    EXPECT_EQ(at(image, 5, 5), red);
    EXPECT_EQ(at(image, 3, 3), grey);
    EXPECT_EQ(at(image, 6, 6), grey);
  }
  {
    // A one-pixel-high canvas would stretch the layer 1080 times: gigabytes for the resampling.
    SCOPED_TRACE("a canvas asking for a scale no capped bitmap needs: nothing baked");
    for (const auto& [canvas_w, canvas_h] : {std::pair{32u, 1u}, std::pair{1u, 32u}, std::pair{128u, 128u}}) {
      auto image = solid(32, 32, grey);
      auto layer = layer_of(solid(1, 1, red));
      layer.canvas_width = canvas_w;
      layer.canvas_height = canvas_h;
      bake_ink(image, layer, {0, 0, 32, 32});
      EXPECT_EQ(image.pixels, solid(32, 32, grey).pixels) << canvas_w << "x" << canvas_h;
    }
    auto image = solid(32, 32, grey);
    bake_ink(image, layer_of(solid(32, 1, red)), {});  // no canvas: stretched to the grab
    EXPECT_EQ(image.pixels, solid(32, 32, grey).pixels);
  }
  {
    SCOPED_TRACE("a layer whose bytes do not match its size adds nothing");
    auto image = solid(2, 2, grey);
    auto layer = layer_of(solid(2, 2, red));
    layer.height = 3;
    bake_ink(image, layer, {});
    EXPECT_EQ(at(image, 0, 0), grey);
  }
}

// The frozen picture is made from the grab before the drawing arrives and gets the drawing only
// where the bake changed the frame: it must still show exactly the baked frame.
TEST(CaptureComposite, FrozenPictureWithTheDrawingCopiedInShowsTheBakedFrame) {
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, soft{0, 90, 200, 100};
  struct Case {
    const char* what;
    InkLayer layer;
    InkSpace space;
  };
  auto with_canvas = [](InkLayer layer, std::uint32_t w, std::uint32_t h) {
    layer.canvas_width = w;
    layer.canvas_height = h;
    return layer;
  };
  const Case cases[] = {
      {"at offsets, clipped at the edge", layer_of(solid(5, 3, soft), 9, 6), {}},
      {"a canvas the overlay's size, the overlay not at the grab's corner",
       with_canvas(layer_of(solid(2, 2, red), 1, 1), 8, 6), {3, 2, 8, 6}},
      {"a capped canvas, scaled", with_canvas(layer_of(solid(2, 2, soft), 1, 2), 6, 4), {0, 0, 12, 8}},
      {"no offsets and another size: stretched over the grab", layer_of(solid(3, 2, soft)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen's own layout: blue, green, red and an unused byte the server leaves at 0.
    auto held = std::make_shared<std::vector<std::uint8_t>>();
    for (int i = 0; i < 12 * 8; ++i)
      held->insert(held->end(), {std::uint8_t(i), std::uint8_t(3 * i), std::uint8_t(255 - i), 0});
    const std::vector<std::uint8_t> grabbed = *held;
    platform::HeldGrab grab{12, 8, 12 * 4, std::shared_ptr<std::uint8_t>(held, held->data())};
    RgbaImage frame = rgba_of_grab(grab);
    EXPECT_EQ(frame.pixels, rgba_from_bgra(platform::BgraImage{12, 8, grabbed}).pixels);
    copy_into_frozen_pixels(grab, frame, bake_ink(frame, c.layer, c.space));
    const auto shown = frozen_frame_of_grab(grab);
    const auto expected = frozen_frame_of(frame);
    ASSERT_EQ(shown.pixels.size, expected.pixels.size);
    for (std::size_t i = 0; i < shown.pixels.size; i += 4)  // the host ignores the fourth byte
      ASSERT_TRUE(std::equal(shown.pixels.data.get() + i, shown.pixels.data.get() + i + 3, expected.pixels.data.get() + i))
          << "pixel " << i / 4;
    EXPECT_NE(frame.pixels, rgba_from_bgra(platform::BgraImage{12, 8, grabbed}).pixels);  // the drawing is in it
  }
}

TEST(CaptureComposite, TriangleResizeKeepsFlatAreasAndAverages) {
  auto flat = solid(3, 5, {40, 80, 120, 255});
  EXPECT_EQ(resize_triangle(flat.pixels, 3, 5, 7, 2), solid(7, 2, {40, 80, 120, 255}).pixels);
  // Two pixels down to one: their mean.
  std::vector<std::uint8_t> pair{0, 0, 0, 255, 200, 100, 50, 255};
  EXPECT_EQ(resize_triangle(pair, 2, 1, 1, 1), (std::vector<std::uint8_t>{100, 50, 25, 255}));
}

TEST(CaptureFrameChecks, BlackFrameSamplesAGridAndAverageColor) {
  auto black = solid(256, 128, {0, 0, 0, 255});
  EXPECT_TRUE(is_black_frame(black));
  // One lit pixel off the sampling grid (step 4 x 2) is not seen.
  black.pixels[(1 * 256 + 1) * 4] = 255;
  EXPECT_TRUE(is_black_frame(black));
  black.pixels[(2 * 256 + 4) * 4 + 2] = 9;
  EXPECT_FALSE(is_black_frame(black));

  // A dim frame (every channel at most 8) counts as black, and its average colour (a pin's
  // background) is that dim grey.
  const auto dim = solid(256, 128, {8, 8, 8, 255});
  EXPECT_TRUE(is_black_frame(dim));
  EXPECT_EQ(pin::average_color(dim.pixels.data(), dim.pixels.size()), pin::rgb(8, 8, 8));
  // Red on the left half, blue on the right: not black, and the average is taken over the whole
  // frame, not one side of it.
  auto halves = solid(256, 128, {200, 0, 0, 255});
  for (std::uint32_t y = 0; y < 128; ++y)
    for (std::uint32_t x = 128; x < 256; ++x) {
      auto* p = &halves.pixels[(std::size_t{y} * 256 + x) * 4];
      p[0] = 0;
      p[2] = 100;
    }
  EXPECT_FALSE(is_black_frame(halves));
  EXPECT_EQ(pin::average_color(halves.pixels.data(), halves.pixels.size()), pin::rgb(100, 0, 50));
}

TEST(CaptureFrameChecks, ImageLimitsUse64BitArithmetic) {
  EXPECT_EQ(rgba_byte_count(16384, 16384), std::uint64_t{16384} * 16384 * 4);
  EXPECT_FALSE(rgba_byte_count(16385, 1));
  EXPECT_FALSE(rgba_byte_count(65536, 65536));  // 2^32 pixels: overflows 32-bit math
  EXPECT_FALSE(rgba_byte_count(16384, 16384 + 1));
}

}  // namespace
}  // namespace scorvel::capture
