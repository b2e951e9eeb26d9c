// The selection's crop, copying it to the clipboard, and the queries about the running capture.

#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "capture/capture_commands.h"
#include "capture/capture_copy.h"
#include "capture/screen_copy.h"
#include "clipboard/packed_dib.h"
#include "capture_world.h"
#include "clipboard/clipboard_writer.h"
#include "util/base64.h"
#include "util/pixel_buffers.h"
#include "util/png_codec.h"

namespace scorvel::testing {
namespace {

using namespace std::chrono_literals;
using capture::RectF;
using capture::SelectionRect;

// Each pixel spells its own position: x in the first two bytes and y in the last two, low byte
// first, so (300, 5) is 44, 1, 5, 0. The fourth byte is therefore part of y and not a real alpha.
capture::RgbaImage numbered_image(std::uint32_t width, std::uint32_t height) {
  capture::RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      image.pixels.insert(image.pixels.end(), {std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(y), std::uint8_t(y >> 8)});
  return image;
}

// The expected boxes round outwards after scaling. In the first case the factor is 2: x runs from
// 20.4 to 220.4 and becomes 20 to 221, 201 wide, and y runs from 41.4 to 141.4 and becomes 41 to
// 142, 101 high. The two size errors differ: half a CSS pixel is "empty", while one CSS pixel that
// shrinks to a single image column is "too small".
TEST(CropSelection, ScalesFromTheViewportAndCoversEveryTouchedPixel) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    SelectionRect selection;
    double vw, vh;
    std::string error;  // empty: cropped
    std::uint32_t x0 = 0, y0 = 0, cw = 0, ch = 0;
  } cases[] = {
      {"half-size viewport", 2560, 1440, {10.2, 20.7, 100, 50}, 1280, 720, "", 20, 41, 201, 101},
      {"negative extents", 200, 200, {100, 100, -40, -30}, 200, 200, "", 60, 70, 40, 30},
      {"one CSS pixel on a double-size image", 100, 100, {10, 10, 1, 1}, 50, 50, "", 20, 20, 2, 2},
      {"past the right and bottom edges", 100, 80, {90, 70, 50, 50}, 100, 80, "", 90, 70, 10, 10},
      {"a NaN corner starts at 0", 100, 80, {std::numeric_limits<double>::quiet_NaN(), 0, 5, 5}, 100, 80,
       "Selection is too small"},
      {"empty", 100, 100, {10, 10, 0.5, 300}, 100, 100, "Selection is empty"},
      {"one image column", 100, 100, {10, 10, 1, 300}, 200, 200, "Selection is too small"},
      {"wholly outside", 100, 100, {150, 10, 20, 20}, 100, 100, "Selection is too small"},
      {"zero viewport", 100, 100, {10, 10, 20, 20}, 0, 100, "Invalid capture viewport"},
      {"NaN viewport", 100, 100, {10, 10, 20, 20}, 100, std::numeric_limits<double>::quiet_NaN(),
       "Invalid capture viewport"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = numbered_image(c.w, c.h);
    auto crop = capture::crop_selection(image, c.selection, c.vw, c.vh);
    // A refused selection has no pixels to look at, so the case ends once its message has matched
    // in full.
    if (!c.error.empty()) {
      ASSERT_FALSE(crop.has_value());
      EXPECT_EQ(crop.error(), c.error);
      continue;
    }
    ASSERT_TRUE(crop.has_value()) << crop.error();
    EXPECT_EQ(crop->width, c.cw);
    EXPECT_EQ(crop->height, c.ch);
    ASSERT_EQ(crop->pixels.size(), std::size_t{c.cw} * c.ch * 4);
    // First and last pixel name their place in the image.
    auto at = [&](std::size_t i) {
      // Puts the two low-byte-first pairs of numbered_image back together as (x, y).
      const auto* p = &crop->pixels[i * 4];
      return std::pair<int, int>(p[0] | (p[1] << 8), p[2] | (p[3] << 8));
    };
    EXPECT_EQ(at(0), (std::pair<int, int>(c.x0, c.y0)));
    // The first pixel alone would match even if the rows were copied with a wrong stride; the last
    // one matches only if both the offset and the row length are right.
    EXPECT_EQ(at(std::size_t{c.cw} * c.ch - 1), (std::pair<int, int>(c.x0 + c.cw - 1, c.y0 + c.ch - 1)));
  }
}

// The crop and its clipboard bitmap are made in kept buffers holding an earlier image: every
// byte comes from this one.
TEST(CropSelection, ACropAndItsBitmapInReusedBuffersHoldOnlyTheirImage) {
  const auto image = numbered_image(1024, 600);
  util::pixel_buffers().set_keeping(true);  // as while a capture runs
  // Each buffer has room for the whole 1024 by 600 image, more than the 1024 by 400 crop needs,
  // and is filled with 0x5a so that a byte left unwritten shows up in the comparisons below.
  for (int i = 0; i < 3; ++i) util::pixel_buffers().give_back(std::vector<std::uint8_t>(1024 * 600 * 4 + 64, 0x5a));
  auto crop = capture::crop_selection(image, {0, 100, 1024, 400}, 1024, 600);
  ASSERT_TRUE(crop);
  ASSERT_EQ(crop->pixels.size(), 1024u * 400 * 4);
  // The crop is as wide as the image, so its rows lie in one unbroken stretch of the source,
  // starting at row 100, byte 409600. A narrower crop could not be compared this way.
  EXPECT_TRUE(std::equal(crop->pixels.begin(), crop->pixels.end(), image.pixels.begin() + 1024 * 100 * 4));
  const auto dib = clipboard::packed_dib_from_rgba(crop->pixels, 1024, 400);
  EXPECT_EQ(std::vector<std::uint8_t>(dib.begin(), dib.begin() + clipboard::kDibHeaderSize),
            clipboard::dib_header(1024, 400));
  const auto back = clipboard::rgba_from_packed_dib(dib);
  ASSERT_TRUE(back);
  auto opaque = crop->pixels;
  // The bitmap comes back opaque, whereas numbered_image keeps the high byte of y in the fourth
  // place (0 or 1 for rows 100 to 499), so the expected pixels get 255 there.
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  EXPECT_EQ(back->rgba, opaque);
  // The buffers are reached through a global function, so keeping is switched off again for
  // whatever runs next in this process.
  util::pixel_buffers().set_keeping(false);
}

// An object may have its keys in any order and carry extra ones, but an array must have exactly
// four entries. Numbers inside strings are not converted, and the messages are compared word for
// word.
TEST(SelectionRectReader, ObjectOrArrayOfFourNumbers) {
  struct Case {
    const char* json;
    std::string error;  // empty: read as (1, 2, 3.5, -4)
  } cases[] = {
      {R"({"x": 1, "y": 2, "width": 3.5, "height": -4})", ""},
      {R"({"height": -4, "width": 3.5, "y": 2, "x": 1, "extra": "kept out"})", ""},
      {R"([1, 2, 3.5, -4])", ""},
      {R"([1, 2, 3])", "invalid length 3, expected struct SelectionRect with 4 elements"},
      {R"([1, 2, 3, 4, 5])", "invalid length 5, expected struct SelectionRect with 4 elements"},
      {R"({"x": 1, "y": 2, "width": 3})", "missing field `height`"},
      {R"({"x": "1", "y": 2, "width": 3, "height": 4})", "invalid type: string \"1\", expected f64"},
      {R"([1, 2, null, 4])", "invalid type: null, expected f64"},
      {R"("1,2,3,4")", "invalid type: string \"1,2,3,4\", expected struct SelectionRect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = capture::read_selection_rect(shell::Json::parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->x, 1);
      EXPECT_EQ(read->y, 2);
      EXPECT_EQ(read->width, 3.5);
      // The negative height is kept as sent; turning such a rectangle round is left to the crop,
      // as its "negative extents" case shows.
      EXPECT_EQ(read->height, -4);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// A capture of the hidden overlay whose frame is published: the page has acknowledged and the
// capture thread has run.
void captured(CaptureWorld& w) {
  // The ASSERT macros return from the function they stand in, so this helper has to be void, and a
  // failure here ends the helper but not the test that called it.
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  // Acknowledging comes before the thread is run: the body runs on the test thread, and without an
  // acknowledgement it would first use up its waiting time on the fake clock.
  ASSERT_TRUE(capture::show_capture_window(*w.app, w.capture().generation()));
  ASSERT_EQ(w.run_threads("tindrelo-capture"), 1);
  w.settle();
}

// Starts the copy on the test thread (the UI thread, as its command does), then serves the UI
// thread's requests and runs the blocking pool's jobs until it answers.
std::expected<void, std::string> copy_off_ui(CaptureWorld& w, capture::CopyRequest request,
                                             const std::function<void()>& meanwhile = {}) {
  // The callback holds a reference to this local promise. That works because the loop below is
  // left only once the answer is set, and it requires the callback to come just once, since a
  // second set_value would throw.
  std::promise<std::expected<void, std::string>> answered;
  auto answer = answered.get_future();
  capture::capture_copy(*w.app, request,
                        [&answered](std::expected<void, std::string> copied) { answered.set_value(std::move(copied)); });
  // Runs after the request was made but before any queued work is served, so a test can look at or
  // change the state in between.
  if (meanwhile) meanwhile();
  // Waiting on the future without serving the queues would never end: both the UI requests and the
  // pool jobs run only when this thread runs them, and one may queue the other.
  while (answer.wait_for(1ms) != std::future_status::ready) {
    w.fake.host.run_pending();
    w.tasks->run_all();
  }
  w.settle();
  return answer.get();
}

TEST(CaptureCopy, CopiesTheCropAndEndsTheCaptureWithoutAdvancingTheGeneration) {
  CaptureWorld w;
  w.build();
  captured(w);
  const auto g = w.capture().generation();
  // The viewport has the size of the fake screen, so nothing is scaled and the crop starts at
  // pixel (10, 20). In RGBA order that pixel is red 0x80, green 20, blue 10, as checked below.
  auto copied = copy_off_ui(w, {g, {10, 20, 30, 40}, 1920, 1080});
  ASSERT_TRUE(copied) << copied.error();

  auto png = png::decode_image(w.fake.clipboard.png());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 30u);
  EXPECT_EQ(png->height, 40u);
  // The fake screen's pixel (x, y) is blue x, green y, red 0x80.
  EXPECT_EQ(std::vector<int>(png->rgba.begin(), png->rgba.begin() + 4), (std::vector<int>{0x80, 20, 10, 255}));
  EXPECT_FALSE(w.capture().active());
  // Ending a capture with end_capture moves the number on, as the flow tests see it go from 1 to
  // 2; a finished copy ends the capture but keeps the number.
  EXPECT_EQ(w.capture().generation(), g);
  EXPECT_FALSE(capture::current_session(*w.capture().shared));
}

// The copy runs on the pool and ends the capture there; the keyboard goes back to the program
// that had it before the capture, through the desktop, on the UI thread (a real desktop read the
// server's time off it and stopped the program for good).
TEST(CaptureCopy, AnEndOffTheUiThreadHandsTheKeyboardBackOnTheUiThread) {
  CaptureWorld w;
  w.build();
  // A visible window of another process. It is made the foreground window before the capture
  // starts, because the program to hand the keyboard back to is the one in front at that moment.
  constexpr platform::NativeWindow kEditor = 0x5000;
  platform::WindowInfo editor;
  editor.pid = 777;
  editor.visible = true;
  editor.rect = {0, 0, 800, 600};
  w.fake.desktop.windows[kEditor] = editor;
  w.fake.desktop.foreground = kEditor;
  captured(w);
  // The capture layer has the keyboard, as after the shortcut.
  w.fake.host.drive_focus(w.window("overlay").id, true);
  // Forgets the calls made while the capture started, so that the one pass_keyboard found below
  // must come from the copy.
  w.fake.calls.clear();

  // copy_off_ui would run the pool's jobs on the test thread and so hide the very thing tested
  // here. This test gives the pool a real thread of its own and serves only the UI requests
  // itself.
  std::promise<std::expected<void, std::string>> answered;
  auto answer = answered.get_future();
  capture::capture_copy(*w.app, {w.capture().generation(), {10, 20, 30, 40}, 1920, 1080},
                        [&answered](std::expected<void, std::string> copied) { answered.set_value(std::move(copied)); });
  std::atomic<bool> done = false;
  std::thread pool([&] {
    while (!done) {
      w.tasks->run_all();
      std::this_thread::sleep_for(1ms);
    }
  });
  while (answer.wait_for(1ms) != std::future_status::ready) w.fake.host.run_pending();
  // The pool thread stops only after the answer is in, and is joined before settle so that two
  // threads never serve the tasks at once and none outlives the locals it refers to.
  done = true;
  pool.join();
  w.settle();

  ASSERT_TRUE(answer.get());
  EXPECT_THAT(w.fake.calls.matching({"pass_keyboard"}), ::testing::ElementsAre("pass_keyboard overlay 0x5000"));
  // These counters of the fakes catch a desktop or window call made from the pool thread even when
  // its result would look right.
  EXPECT_EQ(w.fake.desktop.calls_off_ui_thread.load(), 0);
  EXPECT_EQ(w.fake.host.calls_off_ui_thread.load(), 0);
}

TEST(CaptureCopy, WaitsForAGrabStillRunning) {
  CaptureWorld w;
  w.build();
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  // The page has acknowledged, but the capture thread is still queued, so the session exists
  // without a frame when the copy is asked for.
  ASSERT_TRUE(capture::show_capture_window(*w.app, 1));
  auto copied = copy_off_ui(w, {1, {0, 0, 8, 8}, 1920, 1080}, [&] {
    // No pool thread waits for the frame meanwhile: the copy goes on once the grab has ended.
    EXPECT_EQ(w.tasks->pending(), 0u);
    // Runs the queued grab now, which publishes the frame; the loop in copy_off_ui then carries
    // the copy through to its answer.
    ASSERT_EQ(w.run_threads("tindrelo-capture"), 1);
  });
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(png::decode_image(w.fake.clipboard.png())->width, 8u);
}

// Each case breaks a different step, from a missing session to the encoder, and must leave the
// clipboard without an image. Where a capture was running it must stay active, unlike after a
// successful copy, which ends it.
TEST(CaptureCopy, FailuresLeaveTheClipboardAndTheCaptureAlone) {
  struct Case {
    const char* what;
    std::function<void(CaptureWorld&)> arrange;
    std::uint64_t generation;
    std::string error;
    bool capture_open;
    SelectionRect selection{0, 0, 9, 9};
  } cases[] = {
      {"no capture", [](CaptureWorld&) {}, 1, "No active capture", false},
      {"ended meanwhile", [](CaptureWorld& w) { captured(w); }, 7, "Capture was cancelled", true},
      {"grab failed",
       [](CaptureWorld& w) {
         // Set before captured, because the grab happens in there; the clipboard case below can
         // wait until the capture stands.
         w.fake.screen_grab.failure = "no screen";
         captured(w);
       },
       1, "Screen capture failed", true},
      {"clipboard busy",
       [](CaptureWorld& w) {
         captured(w);
         // The expected message also shows that the copy gives up before a hundred attempts
         // instead of trying until the clipboard is free.
         w.fake.clipboard.busy_attempts = 100;
       },
       1, "OpenClipboard failed", true},
      {"selection too small", [](CaptureWorld& w) { captured(w); }, 1, "Selection is empty", true, {0, 0, 0.5, 9}},
      {"encode failed",
       [](CaptureWorld& w) {
         captured(w);
         // A frame wider than a PNG may be: nothing reaches the clipboard before the encoder says no.
         auto session = capture::current_session(*w.capture().shared);
         ASSERT_TRUE(session);
         // Replaces the frame the capture thread published. The selection of this case spans the
         // whole viewport to keep the full 16400 columns; the default 9 by 9 one would scale to a
         // crop about 77 pixels wide, which is no test of the width limit.
         session->frame->set(capture::CaptureFrame::Ready{
             std::make_shared<const capture::RgbaImage>(numbered_image(16400, 2)), std::nullopt});
       },
       1, "Failed to encode PNG: invalid image size", true, {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureWorld w;
    w.build();
    c.arrange(w);
    auto copied = copy_off_ui(w, {c.generation, c.selection, 1920, 1080});
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error(), c.error);
    EXPECT_FALSE(w.fake.clipboard.image);
    EXPECT_EQ(w.capture().active(), c.capture_open);
  }
}

TEST(CaptureQueries, AnswerNullWithoutACaptureAndFromTheSessionWithOne) {
  CaptureWorld w;
  w.build();
  // Without a session each query answers with nothing rather than with an error.
  EXPECT_FALSE(capture::capture_default_rect(*w.app));
  EXPECT_FALSE(capture::capture_window_rects(*w.app));
  EXPECT_FALSE(capture::capture_hover_rect(*w.app, 1, 1));
  EXPECT_FALSE(capture::capture_hover_rect_at_cursor(*w.app));
  EXPECT_FALSE(capture::capture_preview(*w.app));

  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  auto session = capture::current_session(*w.capture().shared);
  ASSERT_TRUE(session);
  const RectF a{0, 0, 100, 100}, b{100, 0, 50, 50};
  // The session is filled by hand after settle, so the answers below depend on these values and
  // not on the windows of the fake desktop.
  session->window_rects = {a, b};
  session->origin = {1000, 200};
  session->scale = 1.5;
  EXPECT_EQ(capture::capture_default_rect(*w.app), session->default_rect);
  EXPECT_EQ(capture::capture_window_rects(*w.app), (std::vector<RectF>{a, b}));

  struct Hover {
    double x, y;
    std::optional<RectF> found;
  } hovers[] = {
      {99.5, 10, a}, {100, 10, b} /* the shared edge belongs to the right one */, {150, 10, std::nullopt},
      {10, 100, std::nullopt},    {std::numeric_limits<double>::quiet_NaN(), 10, std::nullopt},
      {std::numeric_limits<double>::infinity(), 10, std::nullopt},
  };
  // A rectangle holds its left and top edge but not its right and bottom one: x = 100 is in b,
  // while x = 150 and y = 100 are in neither. Coordinates that are not finite match nothing.
  for (const auto& h : hovers) EXPECT_EQ(capture::capture_hover_rect(*w.app, h.x, h.y), h.found) << h.x << "," << h.y;
  // The pointer in physical pixels: (1000 + 1.5 * 120, 200 + 1.5 * 10) is (120, 10) on the overlay.
  w.fake.desktop.cursor = platform::PhysicalPoint{1180, 215};
  EXPECT_EQ(capture::capture_hover_rect_at_cursor(*w.app), b);
  w.fake.desktop.cursor.reset();
  EXPECT_FALSE(capture::capture_hover_rect_at_cursor(*w.app));

  // Drawing baked in: no hovering, the list still answers.
  session->overlay_visible = true;
  w.fake.desktop.cursor = platform::PhysicalPoint{1180, 215};
  // The same point (120, 10) found b a moment ago, so the empty answer comes from overlay_visible
  // alone.
  EXPECT_FALSE(capture::capture_hover_rect(*w.app, 120, 10));
  EXPECT_FALSE(capture::capture_hover_rect_at_cursor(*w.app));
  EXPECT_TRUE(capture::capture_window_rects(*w.app));
}

// No preview picture is made any more; a preview file of the folder is still read as a data
// address, off the UI thread and never beyond what a preview of the desktop's largest monitor
// can hold.
TEST(CaptureQueries, PreviewPathAndDataUrl) {
  CaptureWorld w;
  w.build();
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  ASSERT_TRUE(capture::show_capture_window(*w.app, 1));
  ASSERT_EQ(w.run_threads("tindrelo-capture"), 1);
  EXPECT_FALSE(capture::capture_preview(*w.app)) << "no preview picture is written";

  auto folder_path = capture::temp_image_folder(*w.app);
  ASSERT_TRUE(folder_path);
  const auto path = std::make_optional((*folder_path / "capture-preview-5.png").string());
  const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 1, 2, 3};
  // These seven bytes are no complete PNG, yet they must come back unchanged in base64: the file
  // is passed on without being decoded.
  std::ofstream(*path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(w.preview_data_url(*path), "data:image/png;base64," + base64::encode(bytes));

  // One byte beyond the largest preview of the desktop's monitors is not read.
  const std::uint64_t cap = capture::largest_preview_bytes(w.fake.desktop.monitors());
  // For the one 1920 by 1080 monitor the limit must lie between 8294400 bytes, the raw RGBA size,
  // and 8460288, two percent more.
  EXPECT_GT(cap, 1920ull * 1080 * 4);
  EXPECT_LT(cap, 1920ull * 1080 * 4 * 102 / 100);
  const auto huge = *folder_path / "capture-preview-6.png";
  std::ofstream(huge).put('x');
  // Growing the file by its size alone gives one byte too many without the test having to write
  // eight megabytes.
  std::filesystem::resize_file(huge, cap + 1);
  auto refused = w.preview_data_url(huge.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), fmt::format("Failed to read capture preview: larger than {} bytes", cap));

  // The first two files exist, so their refusal is due to the name: one has the wrong prefix, the
  // other the wrong extension. The path with ".." leads to the good file and is still refused. The
  // missing file has a proper name and therefore fails only when it is read.
  const auto folder = std::filesystem::path(*path).parent_path().string();
  std::ofstream(folder + "/pin-1.png") << "x";
  std::ofstream(folder + "/capture-preview-9.bmp") << "x";
  struct Case {
    std::string path, error;
  } cases[] = {
      {folder + "/pin-1.png", "Invalid capture preview path"},
      {folder + "/capture-preview-9.bmp", "Invalid capture preview path"},
      {folder + "/../" + std::filesystem::path(folder).filename().string() + "/" +
           std::filesystem::path(*path).filename().string(),
       "Invalid capture preview path"},
      {"/tmp/capture-preview-1.png", "Invalid capture preview path"},
      {folder + "/capture-preview-404.png", "Failed to read capture preview: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto url = w.preview_data_url(c.path);
    ASSERT_FALSE(url.has_value()) << c.path;
    EXPECT_EQ(url.error(), c.error) << c.path;
  }
}

TEST(ScreenCopy, GrabsTheMonitorUnderThePointerWithTheToolbarOffTheScreen) {
  struct Case {
    const char* what;
    bool toolbar;  // a visible toolbar exists
    std::optional<platform::PhysicalPoint> cursor;
    std::optional<std::string> grab_failure;
    std::string error;  // empty: copied
  } cases[] = {
      {"no toolbar", false, platform::PhysicalPoint{2000, 50}, std::nullopt, ""},
      {"toolbar shown", true, platform::PhysicalPoint{2000, 50}, std::nullopt, ""},
      {"grab failed", true, platform::PhysicalPoint{2000, 50}, "no screen", "GetDIBits failed: no scan lines copied"},
      {"no pointer", true, std::nullopt, std::nullopt, "Failed to get cursor position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureWorld w;
    // The second monitor is small and starts at x = 1920, so both the size of the copy and its
    // first blue byte tell which monitor was taken.
    w.fake.desktop.monitor_list = {{"one", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true},
                                   {"two", {1920, 0, 64, 48}, {1920, 0, 64, 40}, 1.0, false}};
    w.build();
    w.fake.desktop.cursor = c.cursor;
    w.fake.screen_grab.failure = c.grab_failure;
    if (c.toolbar) {
      ASSERT_TRUE(w.app->create_window({.label = "toolbar", .visible = true}));
    }
    // Drops the calls made while building the world and the toolbar, leaving only those of the
    // copy to be counted.
    w.fake.calls.clear();
    auto copied = capture::copy_screen(*w.app);
    if (c.error.empty()) {
      ASSERT_TRUE(copied) << copied.error();
      // The second monitor, whole, bottom row first: its pixel (x, y) is blue 1920 + x, green y.
      const auto dib = w.fake.clipboard.dib();
      // A 40-byte header followed by 64 * 48 * 4 bytes of pixels, 12328 in all.
      ASSERT_EQ(dib.size(), 40u + 64 * 48 * 4);
      // Bytes 4 and 8 are the low bytes of the header's width and height; both values are under
      // 256, so one byte each is enough to compare.
      EXPECT_EQ(dib[4], 64);
      EXPECT_EQ(dib[8], 48);
      // The first stored pixel is the bottom left one, at x = 1920 and y = 47. 1920 is 0x780, of
      // which the blue byte keeps 0x80; red is 0x80 by the fake's pattern.
      EXPECT_EQ(std::vector<int>(dib.begin() + 40, dib.begin() + 44), (std::vector<int>{0x80, 47, 0x80, 0xFF}));
      EXPECT_EQ(png::decode_image(w.fake.clipboard.png())->width, 64u);
    } else {
      ASSERT_FALSE(copied.has_value());
      // The reason given to the fake, "no screen", does not appear in the message: a failed grab
      // is reported with a fixed text.
      EXPECT_EQ(copied.error(), c.error);
      EXPECT_FALSE(w.fake.clipboard.image);
    }
    if (c.toolbar) {
      // Counted for the failing cases as well, so an early return after hiding the toolbar must
      // still show it again.
      EXPECT_EQ(w.fake.calls.matching({"hide toolbar"}).size(), 1u);
      EXPECT_THAT(w.toolbar_changes(), ::testing::ElementsAre("toolbar hidden", "toolbar shown")) << "shown again in every case";
    } else {
      EXPECT_TRUE(w.toolbar_changes().empty());
    }
  }
}

// The overlay hid its chrome before it asked: the grab waits for the overlay's window to paint
// that frame, not for a fixed time.
TEST(ScreenCopy, WaitsForTheOverlaysNextPaintBeforeTheGrab) {
  CaptureWorld w;
  w.fake.desktop.monitor_list = {{"one", {0, 0, 64, 48}, {0, 0, 64, 40}, 1.0, true}};
  w.build();
  w.fake.desktop.cursor = platform::PhysicalPoint{10, 10};
  w.fake.calls.clear();
  // Time is read from the fake clock, so the limit below measures waits the code asked for and
  // does not depend on how fast the machine is.
  const auto before = w.fake.clock.now();
  ASSERT_TRUE(capture::copy_screen(*w.app));
  // Exactly one wait for a paint, and for the overlay's window; no capture was started here, since
  // copy_screen needs no session.
  EXPECT_EQ(w.fake.calls.matching({"after_next_paint overlay"}).size(), 1u);
  EXPECT_LT(w.fake.clock.now() - before, std::chrono::milliseconds(200)) << "no fixed wait";
  EXPECT_TRUE(w.fake.clipboard.image);
}

}  // namespace
}  // namespace scorvel::testing
