/*
 * Tests how a clipboard image becomes a pin: where its window lands, what goes to disk, and how
 * reads are retried and failures reported. The placement and storage tests hand an image straight
 * to pin_clipboard_image, while the reading tests queue answers on a fake clipboard and start at
 * pin_from_clipboard. Retries, held reads and file deletions move on when the test calls
 * advance(), answer_reads() or settle(), so checks on them come after those calls. The
 * clipboard_pin_running flag spans a whole attempt and decides whether another press does
 * anything.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "pin/clipboard_pin.h"
#include "pin/pin_commands.h"
#include "pin_world.h"
#include "support/log_capture.h"
#include "util/png_codec.h"

namespace scorvel::pin {
namespace {

namespace fs = std::filesystem;
using testing::PinWorld;

// A B, G, R, A clipboard image whose pixels are all (r, g, b).
platform::BgraImage clipboard_image(int width, int height, std::uint8_t r = 10, std::uint8_t g = 20,
                                    std::uint8_t b = 30) {
  // The bytes go in as B, G, R, A, so a mix-up of red and blue shows wherever r and b differ. A
  // zero width or height leaves the buffer empty, which the "no pixels" case relies on.
  platform::BgraImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {b, g, r, 255});
  return image;
}

// Two monitors side by side that differ where placement matters: the left one has a work area 40
// pixels shorter than its bounds, the right one starts at a negative y and is scaled by 1.25. They
// are listed before build() makes the app.
struct ClipboardWorld : PinWorld {
  ClipboardWorld() {
    fake.desktop.monitor_list = {
        {.name = "left", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}, .scale_factor = 1},
        {.name = "right", .bounds = {1920, -200, 2560, 1440}, .work_area = {1920, -200, 2560, 1440}, .scale_factor = 1.25},
    };
    build();
  }
};

TEST(ClipboardPinPlacement, CentresOnThePointerInsideItsMonitor) {
  // The window field is the outer rectangle in physical pixels: the image plus its margin on both
  // sides.
  struct Case {
    std::string name;
    platform::PhysicalPoint cursor;
    int width, height;
    platform::PhysicalRect window;
  };
  // An image that fits is centred on the pointer and then pushed into the work area, its margin
  // allowed to hang over. At (1900, 1000) a 400 x 300 image would reach x 2100 and y 1150, so it
  // moves to 1920 - 400 = 1520 and 1040 - 300 = 740, and the window starts 12 further out. One
  // that is too tall shrinks with its margin counted: 1016 / 4000 makes 200 x 4000 into 51 x 1016,
  // a window of 75 x 1040.
  const std::vector<Case> cases{
      {"raised to the edge", {100, 100}, 400, 300, {-12, -12, 424, 324}},
      // The left monitor's task bar takes its bottom 40 pixels.
      {"lowered to the edge of the work area", {1900, 1000}, 400, 300, {1520 - 12, 740 - 12, 424, 324}},
      // Scaled by 1896 / 2500 to 1896 x 910, margin included inside the work area.
      {"larger than the work area", {900, 500}, 2500, 1200, {0, 45 - 12, 1920, 934}},
      {"taller than the work area", {960, 540}, 200, 4000, {960 - 25 - 12, 0, 75, 1040}},
      {"centred", {960, 540}, 401, 301, {960 - 200 - 12, 540 - 150 - 12, 425, 325}},
      {"second monitor at scale 1.25", {2000, -150}, 100, 100, {1950 - 15, -200 - 15, 130, 130}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardWorld world;
    world.fake.desktop.cursor = c.cursor;
    auto label = pin_clipboard_image(*world.app, clipboard_image(c.width, c.height));
    ASSERT_TRUE(label) << label.error();
    auto* w = world.window(*label);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ((platform::PhysicalRect{w->position.x, w->position.y, w->size.width, w->size.height}), c.window);
    EXPECT_FALSE(w->visible) << "its page shows it";
    auto record = find_pin(world.pins(), *label);
    ASSERT_NE(record, nullptr);
    // Generation 0 marks a pin that belongs to no capture.
    EXPECT_EQ(record->generation, 0u);
    // The pad is in logical pixels, so it is 12 on both monitors: at scale 1.25 the 15 physical
    // pixels divide back to 12.
    EXPECT_DOUBLE_EQ(record->pad, 12);
  }
}

TEST(ClipboardPin, StoresTheImageAsRgbaWithItsAverageBackground) {
  ClipboardWorld world;
  world.fake.desktop.cursor = platform::PhysicalPoint{500, 500};
  auto label = pin_clipboard_image(*world.app, clipboard_image(2, 2, 10, 20, 30));
  ASSERT_TRUE(label);
  auto record = find_pin(world.pins(), *label);
  // With one colour throughout, the average has to be that very colour.
  EXPECT_EQ(record->background, rgb(10, 20, 30));
  std::ifstream in(record->path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto decoded = png::decode_image(bytes);
  ASSERT_TRUE(decoded);
  // The first pixel is enough to tell the channel order: bytes written without the swap from BGRA
  // would read 30, 20, 10.
  EXPECT_EQ(std::vector<std::uint8_t>(decoded->rgba.begin(), decoded->rgba.begin() + 4),
            (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

// A page holding an image far larger than the screen keeps the window waiting for its first
// paint: the page is given a copy at the size the pin shows at, copy and save keep the whole one.
TEST(ClipboardPin, APinLargerThanItsMonitorShowsACopyAtTheSizeItShowsAt) {
  const auto decode_file = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return png::decode_image(bytes);
  };
  // Closing through the pin's own command and losing the window from outside must both delete the
  // two files, so the whole case runs once for each.
  for (const bool close_by_page : {true, false}) {
    ClipboardWorld world;
    world.fake.desktop.cursor = platform::PhysicalPoint{500, 500};
    // Fits the 1896 pixels the work area leaves beside the margin at 1896 x 50.
    auto label = pin_clipboard_image(*world.app, clipboard_image(3792, 100, 10, 20, 30));
    ASSERT_TRUE(label) << label.error();
    auto record = find_pin(world.pins(), *label);
    ASSERT_NE(record, nullptr);
    ASSERT_FALSE(record->shown_path.empty());
    auto whole = decode_file(record->path);
    auto shown = decode_file(record->shown_path);
    ASSERT_TRUE(whole && shown);
    EXPECT_EQ(std::pair(whole->width, whole->height), std::pair(3792u, 100u));
    // The factor is 1896 / 3792 = 0.5, which takes the height from 100 to 50.
    EXPECT_EQ(std::pair(shown->width, shown->height), std::pair(1896u, 50u));
    EXPECT_EQ(std::vector<std::uint8_t>(shown->rgba.begin(), shown->rgba.begin() + 4),
              (std::vector<std::uint8_t>{10, 20, 30, 255}));
    auto payload = get_pin_image(*world.app, *label);
    ASSERT_TRUE(payload);
    // The page gets the path of the small copy but the width and height of the whole image, so the
    // size it is told is not that of the file it loads.
    EXPECT_THAT(*payload, ::testing::HasSubstr("\"path\":\"" + record->shown_path + "\",\"width\":3792,\"height\":100"));

    if (close_by_page) {
      close_pin_window(*world.app, *label);
    } else {
      world.fake.host.destroy_window(world.window(*label)->id);
    }
    // The deletions are queued work, so the files may still be there until this has run.
    world.settle();
    EXPECT_FALSE(fs::exists(record->path));
    EXPECT_FALSE(fs::exists(record->shown_path));
  }
  // One that fits shows its own file.
  ClipboardWorld world;
  world.fake.desktop.cursor = platform::PhysicalPoint{500, 500};
  auto label = pin_clipboard_image(*world.app, clipboard_image(30, 20));
  ASSERT_TRUE(label);
  EXPECT_EQ(find_pin(world.pins(), *label)->shown_path, "");
}

// Drives the whole path from key press to pin or error dialog. A read that finds no image is tried
// again, up to four reads in all; a read that gives a bad image or an Unreadable failure ends the
// attempt at once.
TEST(ClipboardPin, TriesFourTimesAndShowsFailuresOtherThanAnEmptyClipboard) {
  struct Case {
    std::string name;
    int failed_reads;
    platform::ClipboardImageRead read;  // the answer after the failed reads
    bool cursor_on_a_monitor;
    std::string dialog;  // empty: none
    // The expected number of pins, which is also that of live windows and of files in the image
    // folder.
    int pins;
  };
  // A 4 x 4 image needs 64 bytes, so 60 leaves it one pixel short.
  auto short_image = clipboard_image(4, 4);
  short_image.pixels.resize(60);
  const auto unreadable = [](std::string text) -> platform::ClipboardImageRead {
    return std::unexpected(platform::ClipboardReadFailure{platform::ClipboardReadFailure::Kind::Unreadable, std::move(text)});
  };
  // Three failed reads still leave the fourth to succeed, while after four the good image queued
  // behind them is never asked for. 16384 x 16385 is 268451840 pixels, 16384 over the total
  // allowed.
  const std::vector<Case> cases{
      {"third try", 3, std::optional(clipboard_image(2, 2)), true, "", 1},
      {"empty clipboard", 4, std::optional(clipboard_image(2, 2)), true, "", 0},
      {"too few bytes", 0, std::optional(short_image), true, "Invalid clipboard image", 0},
      {"pointer off the monitors", 0, std::optional(clipboard_image(2, 2)), false, "No monitor under cursor", 0},
      {"no pixels", 0, std::optional(clipboard_image(0, 5)), true, "Pinned image is empty", 0},
      // Refused from its size, before its pixels are decoded or copied.
      {"wider than a capture may be", 0, std::optional(platform::BgraImage{16385, 1, {}}), true,
       "Clipboard image is too large: 16385x1 (at most 16384 pixels a side and 268435456 pixels in all)", 0},
      {"more pixels than a capture may have", 0, std::optional(platform::BgraImage{16384, 16385, {}}), true,
       "Clipboard image is too large: 16384x16385 (at most 16384 pixels a side and 268435456 pixels in all)", 0},
      // An image on offer that never came whole, or came broken, is said so at once, not read again.
      {"offered image not sent in time", 0, unreadable("its owner did not send all of it within 20 s"), true,
       "Clipboard image cannot be read: its owner did not send all of it within 20 s", 0},
      {"offered image undecodable", 1, unreadable("the image cannot be decoded: bad header"), true,
       "Clipboard image cannot be read: the image cannot be decoded: bad header", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardWorld world;
    world.fake.desktop.cursor =
        c.cursor_on_a_monitor ? platform::PhysicalPoint{10, 10} : platform::PhysicalPoint{-5000, -5000};
    // Failed reads alternate between an empty answer and an Unavailable failure, beginning with
    // the empty one, so both kinds are seen to lead to another try.
    for (int i = 0; i < c.failed_reads; ++i) {
      if (i % 2)
        world.fake.clipboard.reads.push_back(std::unexpected(
            platform::ClipboardReadFailure{platform::ClipboardReadFailure::Kind::Unavailable, "owner did not answer"}));
      else world.fake.clipboard.reads.push_back(std::optional<platform::BgraImage>{});
    }
    world.fake.clipboard.reads.push_back(c.read);
    testing::LogCapture logs;
    // Four reads have three waits of 20 ms between them, so the 100 ms advanced below is more than
    // the longest case needs.
    pin_from_clipboard(*world.app);
    // Each failed read waits 20 ms on a timer, not in the handler.
    for (int i = 0; i < 5; ++i) world.advance(std::chrono::milliseconds(20));
    // One read more than the failed ones, capped at four: one failure gives 2 requests, four
    // failures give 4.
    EXPECT_EQ(world.fake.clipboard.read_requests, std::min(c.failed_reads + 1, 4));
    EXPECT_EQ(world.fake.clipboard.last_read_timeouts.answer, world.pins().timings.clipboard_read_timeout);
    EXPECT_EQ(world.fake.clipboard.last_read_timeouts.transfer, world.pins().timings.clipboard_transfer_timeout);
    // The flag has to be cleared on success and on failure alike, or later presses would be
    // ignored for good.
    EXPECT_FALSE(world.pins().clipboard_pin_running);
    if (c.dialog.empty()) {
      EXPECT_TRUE(world.fake.dialogs.messages.empty());
    } else {
      ASSERT_EQ(world.fake.dialogs.messages.size(), 1u);
      EXPECT_EQ(world.fake.dialogs.messages[0].title, "Pin failed");
      EXPECT_EQ(world.fake.dialogs.messages[0].text, c.dialog);
      EXPECT_EQ(logs.count("Pin from clipboard failed: " + c.dialog), 1);
    }
    if (c.name == "empty clipboard") {
      // The second and the fourth read both end Unavailable here, yet the reason is logged once
      // for the attempt.
      EXPECT_EQ(logs.count("clipboard image unavailable: owner did not answer"), 1);
      EXPECT_EQ(logs.count("Pin from clipboard: no clipboard image"), 1);
    }
    EXPECT_EQ(world.fake.host.live_windows(), static_cast<std::size_t>(c.pins));
    EXPECT_EQ(world.pins().pins.lock()->size(), static_cast<std::size_t>(c.pins));
    // A case refused early may never have created the folder, and iterating a missing one would
    // throw.
    if (fs::exists(world.images())) {
      EXPECT_EQ(std::distance(fs::directory_iterator(world.images()), {}), c.pins);
    }
  }
}

TEST(ClipboardPin, ASecondPressWhileTheClipboardIsReadDoesNothing) {
  ClipboardWorld world;
  world.fake.desktop.cursor = platform::PhysicalPoint{10, 10};
  // Reads now stay unanswered until answer_reads(), which leaves the attempt open for as long as
  // the test wants.
  world.fake.clipboard.hold_reads = true;
  world.fake.clipboard.reads.push_back(std::optional(clipboard_image(2, 2)));
  pin_from_clipboard(*world.app);  // returns while the owner has not answered
  EXPECT_TRUE(world.pins().clipboard_pin_running);
  pin_from_clipboard(*world.app);
  EXPECT_EQ(world.fake.clipboard.read_requests, 1);
  world.fake.clipboard.answer_reads();
  // The guard covers the write as well as the read: a press in this gap must not start a second
  // pin.
  pin_from_clipboard(*world.app);  // the image is read, its file not yet written
  EXPECT_EQ(world.fake.clipboard.read_requests, 1);
  world.settle();
  EXPECT_EQ(world.fake.host.live_windows(), 1u);
  EXPECT_FALSE(world.pins().clipboard_pin_running);
  // Once answered, the next press reads again.
  world.fake.clipboard.reads.push_back(std::optional(clipboard_image(2, 2)));
  pin_from_clipboard(*world.app);
  // Reads are still held, so the new one needs its own answer.
  world.fake.clipboard.answer_reads();
  world.settle();
  EXPECT_EQ(world.fake.host.live_windows(), 2u);
}

// While a capture runs, the press is passed on to the overlay page and the clipboard is not read.
// The payload 5 is the generation of the running capture.
TEST(ClipboardPin, DuringACaptureTheCapturePagePinsItsSelection) {
  ClipboardWorld world;
  ASSERT_TRUE(world.app->create_window({.label = "overlay", .visible = false}));
  world.page_listens("overlay", "capture-pin-request");
  world.set_capture(true, 5);
  // Queued only to show that it stays in the queue.
  world.fake.clipboard.reads.push_back(std::optional(clipboard_image(2, 2)));
  pin_from_clipboard(*world.app);
  EXPECT_EQ(world.fake.clipboard.reads.size(), 1u) << "the clipboard is left alone";
  EXPECT_EQ(world.scripts_with("overlay", R"("event":"capture-pin-request","payload":5)"), 1);
  EXPECT_THAT(world.dom_events("overlay"), ::testing::ElementsAre("tindrelo-capture-pin 5"));
  // The one live window is the overlay itself, so no pin was made.
  EXPECT_EQ(world.fake.host.live_windows(), 1u);
}

}  // namespace
}  // namespace scorvel::pin
