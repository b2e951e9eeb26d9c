// Starting, the capture thread, the reveal and ending, on the fake platform.

#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "capture/capture_commands.h"
#include "capture_world.h"
#include "overlay/toolbar.h"
#include "support/log_capture.h"
#include "shortcuts/global_shortcuts.h"
#include "util/base64.h"
#include "util/pixel_buffers.h"
#include "util/png_codec.h"

namespace scorvel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using M = state::OverlayMode;

void put_in_mode(CaptureWorld& w, M mode) {
  if (mode == M::Hidden) return;
  overlay::toggle_drawing_mode(*w.app);
  if (mode == M::ClickThrough) overlay::toggle_penetration(*w.app);
  if (mode == M::Preserved) {
    w.set_preserve(true);
    overlay::exit_drawing_mode(*w.app);
  }
  w.settle();
}

std::vector<std::filesystem::path> previews(CaptureWorld& w) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(w.dir.path() / "Tindrelo", ec))
    if (e.path().filename().string().starts_with("capture-preview-")) found.push_back(e.path());
  return found;
}

TEST(CaptureStart, ErrorsLeaveEverythingAsItWas) {
  struct Case {
    const char* what;
    std::function<void(CaptureWorld&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no pointer", [](CaptureWorld& w) { w.fake.desktop.cursor.reset(); }, "Failed to read cursor position"},
      {"pointer off every monitor", [](CaptureWorld& w) { w.fake.desktop.cursor = platform::PhysicalPoint{5000, 5}; },
       "No monitor under cursor: Not found monitor"},
      {"no overlay", [](CaptureWorld& w) { (void)w.app->get_window("overlay")->destroy(); }, "Overlay window is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureWorld w;
    w.build();
    put_in_mode(w, M::Drawing);
    c.arrange(w);
    const auto calls_before = w.fake.calls.entries().size();
    auto started = capture::request_screenshot(*w.app, 32ms);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(w.capture().generation(), 0u);
    EXPECT_FALSE(w.capture().active());
    EXPECT_THAT(w.threads, IsEmpty());
    w.settle();
    // Only the dialog: no window was touched.
    EXPECT_EQ(w.fake.calls.entries().size(), calls_before);
    EXPECT_EQ(w.fake.dialogs.messages.size(), 1u);
  }
}

TEST(CaptureStart, DrawingOverlayIsAskedForItsDrawingScriptFirstThenHidden) {
  CaptureWorld w;
  w.build();
  put_in_mode(w, M::Drawing);
  w.page_listens("capture-prepare");
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  EXPECT_EQ(w.capture().generation(), 1u);
  EXPECT_THAT(w.page_log("prepare"),
              ElementsAre("dom tindrela-capture-prepare", "event capture-prepare {\"generation\":1}"));
  EXPECT_THAT(w.overlay_dom_events(), ElementsAre("tindrela-capture-prepare {\"generation\":1}"));
  // X11 cannot leave the overlay out of the grab: it is hidden until the grab is done.
  EXPECT_FALSE(w.window("overlay").visible);
  EXPECT_TRUE(w.window("overlay").ignore_cursor_events);
  ASSERT_EQ(w.threads.size(), 1u);
  EXPECT_EQ(w.threads.front().first, "tindrelo-capture");
  auto session = capture::current_session(*w.capture().shared);
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->overlay_geometry);
  EXPECT_EQ(session->overlay_geometry->mode, M::Drawing);
  EXPECT_TRUE(session->overlay_visible);
  EXPECT_EQ(session->default_rect, (capture::RectF{0, 0, 1920, 1040}));

  // The key again ends it: the overlay returns, and the next capture is two numbers on.
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  EXPECT_FALSE(w.capture().active());
  EXPECT_TRUE(w.window("overlay").visible);
  EXPECT_FALSE(w.window("overlay").ignore_cursor_events);
  EXPECT_EQ(w.mode(), M::Drawing);
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  EXPECT_EQ(w.capture().generation(), 3u);
}

TEST(CaptureStart, WindowWalkKeepsApplicationWindowsTopmostFirst) {
  using platform::WindowInfo;
  auto window = [](std::uint32_t pid, platform::PhysicalRect r, bool visible = true, bool hidden = false) {
    WindowInfo info;
    info.pid = pid;
    info.rect = r;
    info.visible = visible;
    info.hidden = hidden;
    return info;
  };
  std::vector<WindowInfo> stack{
      window(7, {100, 100, 400, 300}),
      window(4242, {0, 0, 800, 600}),             // our own
      window(7, {50, 50, 400, 300}, false),       // unmapped
      window(7, {50, 50, 400, 300}, true, true),  // minimised
      window(7, {10, 10, 1, 300}),                // too narrow
      window(8, {-100, 20, 300, 200}),
  };
  auto rects = capture::window_rects_from(stack, 4242, {0, 0}, 2.0);
  EXPECT_THAT(rects, ElementsAre(capture::RectF{50, 50, 200, 150}, capture::RectF{-50, 10, 150, 100}));
  std::vector<WindowInfo> many(5000, window(9, {0, 0, 10, 10}));
  EXPECT_EQ(capture::window_rects_from(many, 4242, {0, 0}, 1.0).size(), 4096u);

  EXPECT_EQ(capture::default_selection(platform::PhysicalRect{0, 40, 1920, 1000}, {0, 0}, 1.0, {1920, 1080}),
            (capture::RectF{0, 40, 1920, 1000}));
  EXPECT_EQ(capture::default_selection(std::nullopt, {0, 0}, 2.0, {1920, 1080}), (capture::RectF{0, 0, 960, 540}));
}

// Runs the queued capture thread on the test thread; the page answers through `page`.
void run_capture(CaptureWorld& w) { ASSERT_EQ(w.run_threads("tindrelo-capture"), 1); }

// The window manager may list a window mapped just before the shortcut only later, while the grab
// already shows it: the page learns the snapping targets as they stand once the grab is made.
TEST(CaptureThread, AWindowListedOnlyAfterTheStartIsASnappingTargetOnceTheGrabIsMade) {
  CaptureWorld w;
  w.build();
  w.page_listens("capture-started");
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  EXPECT_THAT(capture::capture_window_rects(*w.app).value_or(std::vector<capture::RectF>{{1, 1, 1, 1}}), IsEmpty());
  platform::WindowInfo late;
  late.pid = 7;
  late.rect = {100, 80, 400, 300};
  late.visible = true;
  w.fake.desktop.stack = {late};
  run_capture(w);
  w.settle();
  const capture::RectF listed{100, 80, 400, 300};
  EXPECT_THAT(capture::capture_window_rects(*w.app).value_or(std::vector<capture::RectF>{}), ElementsAre(listed));
  EXPECT_EQ(capture::capture_hover_rect(*w.app, 150, 100), listed);
}

// A capture of the drawing overlay whose page listens for the capture's messages.
void start_drawing_capture(CaptureWorld& w) {
  w.build();
  put_in_mode(w, M::Drawing);
  for (auto e : {"capture-started", "capture-buffer-ready", "capture-preview-ready"}) w.page_listens(e);
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
}

// A capture while drawing, through its grab: the page answers "capture-prepare" with one red
// pixel at (3, 2), then acknowledges.
void grab_drawing_capture(CaptureWorld& w) {
  ASSERT_NO_FATAL_FAILURE(start_drawing_capture(w));
  ASSERT_TRUE(w.page_submits_one_red_pixel(1));
  ASSERT_TRUE(capture::show_capture_window(*w.app, 1));
  run_capture(w);
  w.settle();
}

TEST(CaptureThread, GrabsAfterTheOverlayIsGoneBakesTheInkAndPublishesInOrder) {
  CaptureWorld w;
  ASSERT_NO_FATAL_FAILURE(grab_drawing_capture(w));

  EXPECT_EQ(w.fake.screen_grab.grabs, 1);
  EXPECT_EQ(w.fake.screen_grab.flushes, 1);
  auto session = capture::current_session(*w.capture().shared);
  ASSERT_TRUE(session);
  auto state = session->frame->snapshot();
  ASSERT_TRUE(state && std::holds_alternative<capture::CaptureFrame::Ready>(*state));
  const auto& ready = std::get<capture::CaptureFrame::Ready>(*state);
  const auto& image = *ready.image;
  ASSERT_EQ(image.width, 1920u);
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const auto* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(3, 2), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(4, 2), (std::vector<int>{0x80, 2, 4, 255}));  // the fake's BGRA pattern as RGBA
  // No preview picture: the page draws only its chrome over the native frame.
  EXPECT_FALSE(ready.preview_path);
  EXPECT_TRUE(previews(w).empty());
  // What the thread posts runs, in order, when the test thread (the UI thread here) is free again.
  const auto log = w.page_log("capture");
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "dom tindrela-capture-prepare");
  EXPECT_EQ(log[1], "dom tindrela-capture-started");
  // The start carries what the page needs to begin.
  EXPECT_EQ(log[2], "event capture-started {\"generation\":1,\"bakeInk\":true,\"defaultRect\":{\"x\":0.0,\"y\":0.0,"
                    "\"width\":1920.0,\"height\":1040.0},\"windowRects\":[],\"hoverRect\":null}");
  EXPECT_EQ(log[3], "dom tindrela-capture-buffer-ready");
  EXPECT_EQ(log[4], "event capture-buffer-ready 1");
}

TEST(CaptureThread, AFramePublishedBeforeThePageAcknowledgesIsAnnouncedAgainAfterwards) {
  CaptureWorld w;
  ASSERT_NO_FATAL_FAILURE(start_drawing_capture(w));
  capture::InkSubmission ink;
  ink.generation = 1;
  ASSERT_TRUE(w.submit_ink(ink));
  // The page acknowledges well after the frame is out, while the thread waits for it.
  bool ready_before_ack = false;
  w.fake.clock.schedule_after(300ms, [&] {
    auto state = capture::current_session(*w.capture().shared)->frame->snapshot();
    ready_before_ack = state && std::holds_alternative<capture::CaptureFrame::Ready>(*state);
    w.capture().shared->ui_ack_generation = 1;
  });
  run_capture(w);
  w.settle();
  EXPECT_TRUE(ready_before_ack);
  const auto announced = w.page_log("-ready");
  ASSERT_EQ(announced.size(), 4u);
  EXPECT_THAT(std::vector(announced.begin() + 2, announced.end()),
              ElementsAreArray(announced.begin(), announced.begin() + 2));
  EXPECT_EQ(announced[0], "dom tindrela-capture-buffer-ready");
  EXPECT_EQ(announced[1], "event capture-buffer-ready 1");
}

TEST(CaptureThread, ASilentPageStillGetsAReadyFrameAndAnEndedCaptureSendsNothingMore) {
  {
    SCOPED_TRACE("silent page");
    CaptureWorld w;
    w.build();
    put_in_mode(w, M::Drawing);
    ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
    w.settle();
    run_capture(w);  // neither ink nor acknowledgement: the ceilings pass on the fake clock
    auto session = capture::current_session(*w.capture().shared);
    ASSERT_TRUE(session);
    auto state = session->frame->snapshot();
    EXPECT_TRUE(state && std::holds_alternative<capture::CaptureFrame::Ready>(*state));
  }
  {
    SCOPED_TRACE("ended while waiting for the acknowledgement");
    CaptureWorld w;
    w.build();
    put_in_mode(w, M::Preserved);
    w.page_listens("capture-buffer-ready");
    ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
    w.settle();
    auto frame = capture::current_session(*w.capture().shared)->frame;
    // The page cancels as soon as it sees the start; the thread's next check finds it ended.
    w.context().timings.poll = 5ms;
    w.fake.screen_grab.shown_answer = false;
    auto body = std::move(w.threads.front().second);
    w.threads.clear();
    capture::end_capture(*w.app, 1, true);
    body();
    w.settle();
    EXPECT_THAT(w.page_log("buffer-ready"), IsEmpty());
    auto state = frame->snapshot();
    ASSERT_TRUE(state && std::holds_alternative<capture::CaptureFrame::Failed>(*state));
    EXPECT_EQ(std::get<capture::CaptureFrame::Failed>(*state).error, "Capture was cancelled");
    EXPECT_EQ(w.fake.screen_grab.grabs, 0);
  }
}

TEST(CaptureThread, GrabFailureFailsTheFrameWithoutEvents) {
  CaptureWorld w;
  w.build();
  w.page_listens("capture-buffer-ready");
  w.fake.screen_grab.failure = "BadMatch";
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));  // hidden overlay: no drawing to wait for
  w.settle();
  auto frame = capture::current_session(*w.capture().shared)->frame;
  run_capture(w);
  auto state = frame->snapshot();
  ASSERT_TRUE(state && std::holds_alternative<capture::CaptureFrame::Failed>(*state));
  EXPECT_EQ(std::get<capture::CaptureFrame::Failed>(*state).error, "Screen capture failed");
  EXPECT_THAT(w.page_log("buffer-ready"), IsEmpty());
}

// The screenshot shortcut as the program binds it: one press starts the capture and journals one
// request naming the shortcut.
TEST(CaptureStart, TheScreenshotShortcutJournalsItsRequestOnce) {
  CaptureWorld w;
  w.build();
  shortcuts::register_global_shortcuts(*w.app);
  ASSERT_TRUE(w.fake.hotkeys.tap(*shortcuts::parse_accelerator("Alt+S")));
  w.settle();
  EXPECT_EQ(w.journalled("screenshot requested"), std::vector<std::string>{"action {\"reason\":\"global-shortcut\"}"});
  EXPECT_TRUE(w.capture().active());
}

TEST(CaptureThread, AThreadThatCannotStartEndsTheCaptureAtOnce) {
  CaptureWorld w;
  w.build();
  put_in_mode(w, M::Drawing);
  w.refuse_threads = true;
  auto started = capture::start_capture(*w.app, 32ms);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Failed to start capture thread: Resource temporarily unavailable");
  EXPECT_FALSE(w.capture().active());
  EXPECT_EQ(w.capture().generation(), 1u);
  EXPECT_TRUE(w.window("overlay").visible);
}

TEST(CaptureReveal, WatchdogResendsUntilAcknowledged) {
  struct Case {
    const char* what;
    std::function<void(CaptureWorld&)> during;  // after the reveal, before the watchdog runs
    int starts;                                  // "capture-started" events in all
  };
  const Case cases[] = {
      {"never acknowledged", [](CaptureWorld&) {}, 4},
      {"acknowledged within 100 ms", [](CaptureWorld& w) { ASSERT_TRUE(capture::show_capture_window(*w.app, 1)); }, 1},
      {"ended before 100 ms", [](CaptureWorld& w) { capture::end_capture(*w.app, 1, true); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureWorld w;
    w.build();
    put_in_mode(w, M::Drawing);
    w.page_listens("capture-started");
    ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
    w.settle();
    capture::deferred_capture_reveal(*w.app, 1, true);
    EXPECT_TRUE(w.capture().revealed(1) || !w.capture().active());
    c.during(w);
    EXPECT_EQ(w.run_threads("tindrelo-capture-ui"), 1);
    EXPECT_EQ(static_cast<int>(w.page_log("event capture-started").size()), c.starts);
    EXPECT_EQ(static_cast<int>(w.page_log("dom tindrela-capture-started").size()), c.starts);
  }
}

// The watchdog runs on a thread of its own; the user may end the capture while its reveal waits
// for the UI thread. The layer then stays hidden: the reveal checks the capture where it acts.
TEST(CaptureReveal, AWatchdogRevealThatWaitedPastTheEndShowsNothing) {
  CaptureWorld w;
  w.build();
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  capture::spawn_capture_ui_watchdog(*w.app, 1);
  std::function<void()> body;
  for (auto& [name, queued] : w.threads)
    if (name == "tindrelo-capture-ui") body = std::move(queued);
  ASSERT_TRUE(body);
  std::atomic<bool> done = false;
  std::thread watchdog([&] {
    body();
    done = true;
  });
  bool ended = false;
  while (!done) {
    if (!w.fake.host.run_one()) {
      std::this_thread::yield();
      continue;
    }
    // The reveal has begun to take the mouse for the capture layer: the user ends the capture now.
    if (!ended && !w.window("overlay").ignore_cursor_events) {
      capture::end_capture(*w.app, 1, true);
      ended = true;
    }
  }
  watchdog.join();
  w.settle();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(w.window("overlay").seen());
}

TEST(CaptureEnd, RestoresTheOverlayByItsStartingState) {
  struct Case {
    M mode;
    bool settings_focused;
    bool toolbar_visible;
    bool foreground_elsewhere;
    const char* after;  // what the end does besides the overlay
    // The window manager has let go of the hidden layer's focus before the end: nothing is in front.
    bool nothing_in_front = false;
  };
  const Case cases[] = {
      {M::Drawing, false, true, true, "toolbar shown|overlay focused"},
      {M::Drawing, true, false, false, "settings focused"},
      {M::ClickThrough, false, false, true, "foreground back"},
      {M::Preserved, false, false, false, ""},
      {M::Hidden, false, true, true, "toolbar shown|foreground back"},
      {M::Hidden, false, false, true, "foreground back", true},
      {M::ClickThrough, false, false, true, "foreground back", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(state::overlay_mode_name(c.mode)) + " " + c.after);
    CaptureWorld w;
    w.build();
    put_in_mode(w, c.mode);
    std::vector<std::string> after;
    w.capture_wiring().focus_settings_window = [&after](shell::App&) { after.push_back("settings focused"); };
    if (c.settings_focused) {
      ASSERT_TRUE(w.app->create_window({.label = "settings"}));
      (void)w.app->get_window("settings")->show();
    }
    // Drawing mode has made the toolbar window already.
    if (c.toolbar_visible) overlay::apply_toolbar_visibility(*w.app, true);
    const platform::NativeWindow other = 77;
    w.fake.desktop.windows[other] = platform::WindowInfo{.pid = 9, .rect = {0, 0, 50, 50}, .visible = true};
    if (c.foreground_elsewhere) w.fake.desktop.foreground = other;
    const auto overlay_before = w.window("overlay");
    ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
    w.settle();
    // The capture layer is in front when the user ends it.
    capture::deferred_capture_reveal(*w.app, 1, c.mode != M::Hidden);
    w.neighbours.clear();
    w.fake.calls.clear();
    w.fake.desktop.foreground = c.nothing_in_front ? std::nullopt : std::optional(w.native("overlay"));
    w.window("overlay").focused = false;
    capture::end_capture(*w.app, 1, true);
    w.settle();

    EXPECT_FALSE(w.capture().active());
    EXPECT_EQ(w.capture().generation(), 2u);
    EXPECT_EQ(w.mode(), c.mode);
    const auto& overlay = w.window("overlay");
    EXPECT_EQ(overlay.seen(), c.mode != M::Hidden);
    // Hidden, the layer waits unseen for the next capture.
    EXPECT_EQ(overlay.veiled, c.mode == M::Hidden);
    EXPECT_EQ(overlay.ignore_cursor_events, c.mode != M::Drawing);
    if (c.mode != M::Hidden) {
      EXPECT_EQ(overlay.position, overlay_before.position);
      EXPECT_EQ(overlay.size, overlay_before.size);
    }
    for (const auto& n : w.toolbar_changes())
      if (n == "toolbar shown") after.push_back(n);
    if (c.mode == M::Drawing && !c.settings_focused && overlay.focused) after.push_back("overlay focused");
    if (w.fake.desktop.foreground == other) after.push_back("foreground back");
    std::string joined;
    for (const auto& a : after) joined += (joined.empty() ? "" : "|") + a;
    EXPECT_EQ(joined, c.after);
  }
}

// The screen buffers serve each other while a capture runs and go with its end: between captures
// the program keeps no screen's pages, also of a copy that gives its buffer back after the end.
// A capture begun from a hidden overlay, through its grab, shown and ended with Esc.
void capture_and_end(CaptureWorld& w, std::uint64_t generation) {
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  run_capture(w);
  w.settle();
  capture::end_capture(*w.app, generation, true);
  w.settle();
}

// A capture begun while the layer waits unseen, its veil's lift held back, run through its grab:
// the overlay was neither hidden, shown nor moved for it.
void capture_from_the_wait(CaptureWorld& w) {
  w.fake.host.hold_veil_lifts = true;
  w.fake.calls.clear();
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  run_capture(w);
  w.settle();
  EXPECT_THAT(w.fake.calls.matching({"hide overlay", "show overlay", "set_outer_position overlay"}), IsEmpty());
}

// Between captures begun from a hidden overlay the layer waits unseen (mapped, click-through,
// without the focus) and its page learns the capture it paints ahead for. The next capture leaves
// the layer where it is, out of the grab, and shows it, with the pointer and the keyboard, only
// once the window shows its page's picture with that capture's marker: never before, and not at
// all when the capture ended first. Drawing takes the overlay out of the wait, its page first.
TEST(CaptureStandby, TheLayerWaitsUnseenAndShowsWithThePagesPictureOfTheNextCapture) {
  CaptureWorld w;
  w.build();
  for (auto e : {"capture-standby", "capture-standby-ended", "capture-ended"}) w.page_listens(e);
  ASSERT_NO_FATAL_FAILURE(capture_and_end(w, 1));
  const auto& overlay = w.window("overlay");
  EXPECT_TRUE(overlay.veiled && overlay.ignore_cursor_events && !overlay.focused);
  EXPECT_FALSE(overlay.seen());
  // Esc moved the number past the ended capture: the next one is 3.
  EXPECT_THAT(w.page_log("event capture-"),
              ElementsAre("event capture-ended null", "event capture-standby {\"generation\":3}"));

  capture_from_the_wait(w);
  EXPECT_EQ(w.fake.screen_grab.grabs, 2);
  ASSERT_TRUE(overlay.cover);
  EXPECT_EQ(overlay.cover->marker, capture::capture_marker(3));
  EXPECT_TRUE(overlay.veiled && overlay.ignore_cursor_events && !overlay.focused) << "shown before its picture";
  EXPECT_FALSE(w.capture().revealed(3));
  w.fake.host.drive_veil_lift(overlay.id);
  w.settle();
  EXPECT_TRUE(overlay.seen() && !overlay.ignore_cursor_events && overlay.focused);
  EXPECT_TRUE(w.capture().revealed(3));

  // Ended before its picture showed: the layer goes on waiting and takes nothing.
  capture::end_capture(*w.app, 3, true);
  w.settle();
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  run_capture(w);
  w.settle();
  capture::end_capture(*w.app, 5, true);
  w.settle();
  w.fake.host.drive_veil_lift(overlay.id);
  w.settle();
  EXPECT_TRUE(overlay.veiled && overlay.ignore_cursor_events && !overlay.focused);
  EXPECT_FALSE(w.capture().revealed(5));

  w.fake.calls.clear();
  w.page_listens("overlay-mode-changed");
  overlay::toggle_drawing_mode(*w.app);
  w.settle();
  EXPECT_TRUE(overlay.seen());
  EXPECT_EQ(w.page_log("capture-").back(), "event capture-standby-ended null");
  const auto shows = w.fake.calls.matching({"hide overlay", "show overlay"});
  ASSERT_FALSE(shows.empty());
  EXPECT_EQ(shows.front(), "hide overlay") << "shown as from hidden";
}

// Where no compositor draws the desktop the layer cannot wait unseen: it is hidden at the end, as
// the next capture hides it before its grab, and its page hears of no wait.
TEST(CaptureStandby, WithoutACompositorTheLayerIsHiddenBetweenCaptures) {
  CaptureWorld w;
  w.build();
  w.fake.host.no_compositor = true;
  w.page_listens("capture-standby");
  ASSERT_NO_FATAL_FAILURE(capture_and_end(w, 1));
  EXPECT_FALSE(w.window("overlay").visible);
  EXPECT_THAT(w.page_log("capture-standby"), IsEmpty());
  ASSERT_NO_FATAL_FAILURE(capture_and_end(w, 3));
  EXPECT_FALSE(w.window("overlay").visible);
  EXPECT_EQ(w.fake.screen_grab.grabs, 2);
}

// From the start too: once the overlay's page listens for the wait and asks for it, the program
// lets its start-up work go first, then maps the hidden layer unseen over the monitor under the
// pointer (exactly where a capture places it), and the page paints the first capture's picture.
// The first capture then leaves the layer where it is and shows it only with that picture.
// Nothing waits unseen where no compositor draws, where the overlay shows, or while a capture runs.
TEST(CaptureStandby, FromTheStartTheLayerWaitsUnseenOnceItsPageAsks) {
  enum class Before { Nothing, NoCompositor, Drawing, Capturing };
  for (const Before before : {Before::Nothing, Before::NoCompositor, Before::Drawing, Before::Capturing}) {
    SCOPED_TRACE(static_cast<int>(before));
    CaptureWorld w;
    w.fake.desktop.monitor_list = {{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true},
                                   {"B", {-1280, 40, 1280, 1024}, {-1280, 40, 1280, 1000}, 1.0, false}};
    w.fake.desktop.cursor = platform::PhysicalPoint{-600, 300};
    w.build();
    capture::answer_standby_requests(*w.app);
    for (auto e : {"capture-standby", "capture-standby-ended", "capture-started"}) w.page_listens(e);
    if (before == Before::NoCompositor) w.fake.host.no_compositor = true;
    if (before == Before::Drawing) put_in_mode(w, M::Drawing);
    if (before == Before::Capturing) {
      ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
      w.settle();
    }
    const auto& overlay = w.window("overlay");
    const bool seen_before = overlay.seen();
    w.fake.host.drive_ipc(overlay.id, shell::Json{{"id", w.next_call++},
                                                  {"cmd", "plugin:event|emit"},
                                                  {"args", {{"event", "capture-standby-request"}}}}
                                          .dump());
    w.settle();
    EXPECT_FALSE(overlay.veiled) << "the start-up's own work goes first";
    w.advance(w.context().timings.standby_after_start);
    const bool waits = before == Before::Nothing;
    EXPECT_EQ(overlay.veiled, waits);
    EXPECT_EQ(overlay.seen(), seen_before);
    EXPECT_EQ(w.page_log("event capture-standby").size(), waits ? 1u : 0u);
    if (!waits) continue;
    EXPECT_TRUE(overlay.ignore_cursor_events && !overlay.focused && overlay.activations == 0);
    EXPECT_EQ(overlay.position, (platform::PhysicalPoint{-1280, 40}));
    EXPECT_EQ(overlay.size, (platform::PhysicalSize{1280, 1024}));
    EXPECT_THAT(w.page_log("event capture-standby"), ElementsAre("event capture-standby {\"generation\":1}"));

    capture_from_the_wait(w);
    ASSERT_TRUE(overlay.cover);
    EXPECT_EQ(overlay.cover->marker, capture::capture_marker(1));
    EXPECT_FALSE(overlay.seen()) << "shown before its picture";
    w.fake.host.drive_veil_lift(overlay.id);
    w.settle();
    EXPECT_TRUE(overlay.seen() && !overlay.ignore_cursor_events && overlay.focused);
    EXPECT_TRUE(w.capture().revealed(1));
  }
}

TEST(CaptureEnd, TheScreenBuffersGoWithTheCapture) {
  CaptureWorld w;
  ASSERT_NO_FATAL_FAILURE(grab_drawing_capture(w));
  auto& buffers = util::pixel_buffers();
  constexpr std::size_t kScreen = std::size_t{1920} * 1080 * 4;
  buffers.give_back(std::vector<std::uint8_t>(kScreen));
  EXPECT_GE(buffers.kept_bytes(), kScreen) << "while the capture runs";
  capture::end_capture(*w.app, 1, true);
  w.settle();
  EXPECT_EQ(buffers.kept_bytes(), 0u);
  buffers.give_back(std::vector<std::uint8_t>(kScreen));
  EXPECT_EQ(buffers.kept_bytes(), 0u) << "given back after the end";
}

// What a capture's pages let go is collected once it is over, a while after its end, and not
// while a newer capture runs (its own end asks again).
TEST(CaptureEnd, ThePagesMemoryIsReleasedAWhileAfterTheEndUnlessANewCaptureBegan) {
  for (bool next_capture : {false, true}) {
    SCOPED_TRACE(next_capture ? "a new capture began" : "the capture is over");
    CaptureWorld w;
    ASSERT_NO_FATAL_FAILURE(grab_drawing_capture(w));
    const auto after = capture::capture_context(*w.app).timings.page_memory_release;
    capture::end_capture(*w.app, 1, true);
    w.settle();
    if (next_capture) {
      ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
      w.settle();
    }
    w.advance(after - 1ms);
    EXPECT_EQ(w.fake.host.page_memory_releases, 0) << "before the delay";
    w.advance(1ms);
    EXPECT_EQ(w.fake.host.page_memory_releases, next_capture ? 0 : 1);
  }
}

// X11 cannot leave a window out of the grab: the capture goes on, and each refused request leaves
// one debug line.
TEST(CaptureEnd, ADesktopThatCannotExcludeAWindowFromTheGrabEndsTheCaptureAndSaysSoAtDebug) {
  CaptureWorld w;
  w.build();
  w.fake.desktop.exclusion_failure = "unsupported";
  LogCapture log(log::Level::Debug);
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();
  capture::deferred_capture_reveal(*w.app, 1, false);
  capture::end_capture(*w.app, 1, true);
  w.settle();
  EXPECT_FALSE(w.capture().active());
  EXPECT_FALSE(w.window("overlay").seen());
  EXPECT_EQ(log.count("Window overlay: set_capture_excluded failed: unsupported"), 1);
}

TEST(CaptureCommands, SubmittedInkIsDecodedOrRefused) {
  struct Case {
    const char* what;
    capture::InkSubmission in;
    std::string error;  // empty: stored
    bool pixels = false;
  };
  capture::InkSubmission base;
  base.generation = 1;
  auto with = [&](auto change) {
    auto s = base;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"null png", with([](auto& s) { s.png_base64.reset(); }), ""},
      {"rgba of the right size", with([](auto& s) { s.rgba_base64 = "AQIDBAUGBwg="; s.width = 1; s.height = 2; }), "", true},
      {"size mismatch", with([](auto& s) { s.rgba_base64 = "AQIDBA=="; s.width = 1; s.height = 2; }),
       "Ink RGBA size mismatch: got 4 bytes, expected 8"},
      // Larger than the overlay could be: refused before anything of that size is made.
      {"overflowing product", with([](auto& s) { s.rgba_base64 = "AQIDBA=="; s.width = 4294967295u; s.height = 4294967295u; }),
       "Ink layer 4294967295x4294967295 is larger than the 1928x1089 overlay"},
      {"eight characters of runs for a 16384 square", with([](auto& s) { s.runs_base64 = "AAAAAA=="; s.width = 16384u; s.height = 16384u; }),
       "Ink layer 16384x16384 is larger than the 1928x1089 overlay"},
      {"runs one row taller than the overlay", with([](auto& s) { s.runs_base64 = "AAAAAA=="; s.width = 10u; s.height = 1090u; }),
       "Ink layer 10x1090 is larger than the 1928x1089 overlay"},
      {"a canvas larger than the overlay", with([](auto& s) { s.rgba_base64 = "AQIDBA=="; s.width = 1; s.height = 1;
                                                              s.canvas_width = 3840; s.canvas_height = 2160; }),
       "Ink layer 3840x2160 is larger than the 1928x1089 overlay"},
      {"zero width: no pixels", with([](auto& s) { s.rgba_base64 = "AQIDBA=="; s.width = 0; s.height = 10; }), ""},
      {"no height: the PNG is used", with([](auto& s) { s.rgba_base64 = "AQIDBA=="; s.width = 1; s.png_base64 = "!!"; }),
       "Invalid ink PNG: Invalid symbol 33, offset 0."},
      // A 16384 square PNG is refused from its header alone: only its first chunk is sent, so a
      // decoder that ran first would answer that it is cut short.
      {"png larger than the overlay", with([](auto& s) { s.png_base64 = "iVBORw0KGgoAAAANSUhEUgAAQAAAAEAACAYAAACpyBCE"; }),
       "Ink layer 16384x16384 is larger than the 1928x1089 overlay"},
      {"not an image", with([](auto& s) { s.png_base64 = "AQIDBA=="; }),
       "Failed to decode ink PNG: The image format could not be determined"},
      {"inside its canvas", with([](auto& s) { s.rgba_base64 = "AQIDBAUGBwg="; s.width = 1; s.height = 2;
                                                s.offset_x = 3; s.offset_y = 2; s.canvas_width = 4; s.canvas_height = 4; }),
       "", true},
      {"taller than its canvas", with([](auto& s) { s.rgba_base64 = "AQIDBAUGBwg="; s.width = 1; s.height = 2;
                                                     s.canvas_width = 1920; s.canvas_height = 1; }),
       "Ink layer 1x2 at (0, 0) lies outside its 1920x1 canvas"},
      {"pushed out by its offset", with([](auto& s) { s.rgba_base64 = "AQIDBAUGBwg="; s.width = 1; s.height = 2;
                                                       s.offset_x = 4; s.canvas_width = 4; s.canvas_height = 4; }),
       "Ink layer 1x2 at (4, 0) lies outside its 4x4 canvas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureWorld w;
    w.build();
    put_in_mode(w, M::Drawing);
    ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
    auto stored = w.submit_ink(c.in);
    auto slot = w.capture().shared->ink.lock();
    if (c.error.empty()) {
      ASSERT_TRUE(stored);
      ASSERT_TRUE(*slot);
      EXPECT_EQ((*slot)->pixels.has_value(), c.pixels);
    } else {
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error(), c.error);
      EXPECT_FALSE(*slot);
    }
  }
  {
    SCOPED_TRACE("PNG fallback, another generation, no capture");
    CaptureWorld w;
    w.build();
    std::vector<std::uint8_t> px{1, 2, 3, 4};
    auto png = png::encode_rgba(px, 1, 1);
    ASSERT_TRUE(png);
    capture::InkSubmission s;
    s.png_base64 = base64::encode(*png);
    EXPECT_TRUE(w.submit_ink(s));  // no capture: nothing stored
    EXPECT_FALSE(*w.capture().shared->ink.lock());
    put_in_mode(w, M::Drawing);
    ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
    s.generation = 7;
    EXPECT_TRUE(w.submit_ink(s));
    EXPECT_FALSE(*w.capture().shared->ink.lock());
    s.generation = 1;
    EXPECT_TRUE(w.submit_ink(s));
    auto slot = w.capture().shared->ink.lock();
    ASSERT_TRUE(*slot && (*slot)->pixels);
    EXPECT_EQ(*(*slot)->pixels, px);
  }
}

// Runs are laid into a layer of only the box they cover, placed where that box lies on the
// canvas; the layer goes with the capture it was handed over for.
TEST(CaptureCommands, InkRunsMakeALayerOfTheirBoxDroppedWhenTheCaptureEnds) {
  CaptureWorld w;
  w.build();
  put_in_mode(w, M::Drawing);
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  // Two pixels, at (1500, 900) and (1502, 901), of a whole-monitor canvas.
  std::vector<std::uint32_t> words{2, 900, 1500, 1, 901, 1502, 1};
  std::vector<std::uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8}) bytes.push_back(v);
  capture::InkSubmission s;
  s.runs_base64 = base64::encode(bytes);
  s.width = 1920;
  s.height = 1079;
  s.canvas_width = 1920;
  s.canvas_height = 1079;
  s.generation = 1;
  ASSERT_TRUE(w.submit_ink(s));
  {
    auto slot = w.capture().shared->ink.lock();
    ASSERT_TRUE(*slot && (*slot)->pixels);
    EXPECT_EQ((*slot)->width, 3u);
    EXPECT_EQ((*slot)->height, 2u);
    EXPECT_EQ((*slot)->offset_x, 1500u);
    EXPECT_EQ((*slot)->offset_y, 900u);
    EXPECT_EQ(*(*slot)->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                          0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8}));
  }
  capture::end_capture(*w.app, 1, true);
  EXPECT_FALSE(*w.capture().shared->ink.lock()) << "the layer outlived its capture";
}

// Runs of ink along the rows (what the page sends without a background): each run's pixels land
// where it names in an otherwise clear layer; runs that reach outside it, or bytes that do not
// match what the runs name, are refused.
// Room for any layer these tests send.
constexpr capture::InkLimit kRoomy{1 << 14, 1 << 14};

TEST(CaptureCommands, InkRunsAreLaidIntoAClearLayer) {
  auto runs = [](std::vector<std::uint32_t> words, std::vector<std::uint8_t> pixels) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());  // no runs: no source
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    capture::InkSubmission s;
    s.runs_base64 = base64::encode(bytes);
    s.width = 3;
    s.height = 2;
    return s;
  };
  auto two_runs = runs({2, 0, 1, 2, 1, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  auto layer = capture::decode_ink_submission(two_runs, kRoomy);
  ASSERT_TRUE(layer) << layer.error();
  ASSERT_TRUE(layer->pixels);
  EXPECT_EQ(*layer->pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,  //
                                                      9, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(layer->width, 3u);
  EXPECT_EQ(layer->height, 2u);

  const std::pair<capture::InkSubmission, std::string> refused[] = {
      {runs({1, 2, 0, 1}, {1, 2, 3, 4}), "Ink run at (0, 2) of 1 lies outside the 3x2 layer"},
      {runs({1, 0, 2, 2}, std::vector<std::uint8_t>(8, 1)), "Ink run at (2, 0) of 2 lies outside the 3x2 layer"},
      {runs({1, 0, 0, 2}, {1, 2, 3, 4}), "Ink runs name more pixels than the 20 bytes hold"},
      {runs({1, 0, 0, 1}, std::vector<std::uint8_t>(8, 1)), "Ink runs: 4 bytes left over"},
      {runs({4000000000u}, {}), "Ink runs: 4000000000 runs do not fit"},
      {runs({}, {}), ""},
  };
  for (const auto& [submission, error] : refused) {
    SCOPED_TRACE(error);
    auto decoded = capture::decode_ink_submission(submission, kRoomy);
    if (error.empty()) {
      EXPECT_TRUE(decoded && !decoded->pixels);  // no bytes at all: no pixels
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), error);
    }
  }
}

}  // namespace
}  // namespace scorvel::testing
