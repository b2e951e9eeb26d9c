/*
 * Tests the bookkeeping under the pins, mostly on a bare PinManager without an app: issuing
 * labels, margin sizes, the payload for the page, the records and the list of pins hidden for a
 * capture. One test builds a world, because hiding needs a real window and a running capture.
 */
#include <gmock/gmock.h>

#include <set>
#include <thread>

#include "pin_world.h"

namespace scorvel::pin {
namespace {

using ::testing::ElementsAre;
using testing::PinWorld;

TEST(PinLabels, AreUniqueAcrossThreadsAndStartAtOne) {
  PinManager pins;
  EXPECT_EQ(issue_pin_label(pins), "pin-1");
  std::vector<std::vector<std::string>> issued(8);
  std::vector<std::thread> threads;
  // Each thread fills its own vector, so the label counter is the one thing they share.
  for (auto& mine : issued)
    threads.emplace_back([&pins, &mine] {
      for (int i = 0; i < 500; ++i) mine.push_back(issue_pin_label(pins));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all{"pin-1"};
  for (auto& mine : issued) all.insert(mine.begin(), mine.end());
  // The first label and 8 x 500 more make 4001. The set would drop duplicates, and finding
  // pin-4001 shows that no number was skipped.
  EXPECT_EQ(all.size(), 4001u);
  EXPECT_TRUE(all.contains("pin-4001"));
}

TEST(PinPad, FollowsTheScaleRaisedToOne) {
  struct Case {
    double scale;
    int pad_px;
    double pad;
  };
  // The margin is 12 times the scale, rounded to whole pixels, then divided back. At 1.1 that is
  // 13.2, so 13 pixels and a pad of 13 / 1.1. A scale below 1 counts as 1, so 0.8 still gives 12.
  for (auto c : {Case{1, 12, 12}, Case{1.25, 15, 12}, Case{1.5, 18, 12}, Case{2, 24, 12},
                 Case{1.1, 13, 13 / 1.1}, Case{0.8, 12, 12}, Case{1.0625, 13, 13 / 1.0625}}) {
    SCOPED_TRACE(c.scale);
    auto pad = pin_pad(c.scale);
    EXPECT_EQ(pad.pad_px, c.pad_px);
    EXPECT_DOUBLE_EQ(pad.pad, c.pad);
  }
}

TEST(PinPayload, IsCompactWithItsKeysInOrder) {
  PinImage image{.path = "/run/user/1000/Tindrelo/pin-3.png", .pad = 13 / 1.1, .generation = 4, .width = 300,
                 .height = 200, .background = rgb(30, 42, 59)};
  EXPECT_EQ(*write_pin_payload(pin_payload("pin-3", image)),
            R"({"label":"pin-3","path":"/run/user/1000/Tindrelo/pin-3.png","width":300,"height":200,)"
            R"("background":"#1e2a3b","pad":11.818181818181817})");
  // A whole number keeps its decimal point in the text: 12.0, not 12.
  image.pad = 12;
  EXPECT_THAT(*write_pin_payload(pin_payload("pin-3", image)), ::testing::EndsWith(R"("pad":12.0})"));
}

TEST(PinRecords, InsertReplacesForgetIgnoresUnknownAndReadersKeepTheirCopy) {
  PinManager pins;
  insert_pin(pins, "pin-1", {.path = "a.png", .width = 1});
  // A reader keeps the record it found, even after another one replaces it under the same label.
  auto first = find_pin(pins, "pin-1");
  insert_pin(pins, "pin-1", {.path = "b.png", .width = 2});
  EXPECT_EQ(find_pin(pins, "pin-1")->path, "b.png");
  EXPECT_EQ(first->path, "a.png");
  forget_pin(pins, "pin-9");
  EXPECT_NE(find_pin(pins, "pin-1"), nullptr);
  forget_pin(pins, "pin-1");
  EXPECT_EQ(find_pin(pins, "pin-1"), nullptr);
}

TEST(CapturablePins, MergeKeepsOrderAndTheFirstGeneration) {
  PinManager pins;
  // Merging an empty list does not start one.
  merge_capturable_pins(pins, 9, {});
  EXPECT_FALSE(pins.capturable_pins.lock()->has_value());
  merge_capturable_pins(pins, 5, {"pin-3"});
  // pin-3 is already listed, so it keeps its place, and the list keeps generation 5 although 7
  // came later.
  merge_capturable_pins(pins, 7, {"pin-2", "pin-3"});
  auto list = pins.capturable_pins.lock();
  EXPECT_THAT((*list)->labels, ElementsAre("pin-3", "pin-2"));
  EXPECT_EQ((*list)->generation, 5u);
}

TEST(CapturablePins, HidingDuringACaptureListsThePinAndOutsideOneDoesNothing) {
  PinWorld world;
  auto& app = world.build();
  ASSERT_TRUE(app.create_window(pin_window_definition(app, "pin-1", false)));
  // The pin is on screen first, so that a refusal to hide can be seen.
  world.fake.host.show(world.window("pin-1")->id, false);

  EXPECT_FALSE(hide_pin_during_capture(app, "pin-1"));
  EXPECT_TRUE(world.window("pin-1")->visible);
  EXPECT_FALSE(world.pins().capturable_pins.lock()->has_value());

  world.set_capture(true, 6);
  EXPECT_TRUE(hide_pin_during_capture(app, "pin-1"));
  EXPECT_FALSE(world.window("pin-1")->visible);
  auto list = world.pins().capturable_pins.lock();
  EXPECT_THAT((*list)->labels, ElementsAre("pin-1"));
  EXPECT_EQ((*list)->generation, 6u);
}

TEST(AverageColor, SamplesWholePixels) {
  // Two bytes are less than one pixel, so the fallback colour comes back.
  const std::uint8_t two[2] = {200, 200};
  EXPECT_EQ(average_color(two, 2), rgb(0x11, 0x11, 0x11));
  // Red averages (0 + 10 + 20 + 30) / 4 = 15. The last pixel counts in full although its alpha is
  // 0.
  const std::uint8_t four[16] = {0, 0, 0, 255, 10, 20, 30, 255, 20, 40, 60, 255, 30, 60, 90, 0};
  EXPECT_EQ(average_color(four, 16), rgb(15, 30, 45));
}

}  // namespace
}  // namespace scorvel::pin
