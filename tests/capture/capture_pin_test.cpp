// Pinning a capture's selection on the fake platform: the command runs on a thread of its own as
// on the task runtime, while the test thread is the UI thread and runs the blocking job.

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <thread>

#include "capture/capture_pin.h"
#include "capture_world.h"
#include "pin/pin_commands.h"
#include "pin/pin_manager.h"
#include "pin/pin_windows.h"
#include "util/png_codec.h"

namespace scorvel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using capture::SelectionRect;

// The capture world with the pins wired in as the program wires them.
class PinCaptureWorld : public CaptureWorld {
 public:
  shell::App& build() {
    before_build = [](shell::Builder& builder) { builder.on_window_event(pin::on_pin_window_event); };
    return CaptureWorld::build();
  }
  pin::PinManager& pins() { return app->state<pin::PinManager>(); }

  // A capture of the whole 1920 × 1080 monitor, its frame ready and its layer shown.
  void start_ready_capture() {
    ASSERT_TRUE(capture::start_capture(*app, 32ms));
    settle();
    ASSERT_EQ(run_threads("tindrelo-capture"), 1);
    settle();
    ASSERT_TRUE(capture().revealed(capture().generation()));
  }
  // The warm window the reveal asked for, its page listening and ready.
  void warm_window_ready() {
    // The page reports its chrome painted: the pre-warm starts then.
    capture::capture_frame_painted(*app, capture().generation());
    ASSERT_EQ(run_threads("tindrelo-pin-prewarm"), 1);
    fake.host.drive_ipc(window("pin-1").id, shell::Json{{"id", next_call++},
                                                        {"cmd", "plugin:event|listen"},
                                                        {"args", {{"event", "pin-image"}, {"target", {{"kind", "Any"}}}}}}
                                                .dump());
    ASSERT_TRUE(pin::pin_warm_ready(*app, "pin-1"));
  }

  // capture_pin as the task runtime runs it; `between` runs on the UI thread between its steps.
  std::expected<void, std::string> pin(std::uint64_t generation, SelectionRect selection,
                                       std::function<void()> between = {}) {
    std::atomic<bool> done{false};
    std::expected<void, std::string> result;
    std::thread task([&] {
      capture::capture_pin(*app, {generation, selection, 1920, 1080}, [&](std::expected<void, std::string> pinned) {
        result = std::move(pinned);
        done = true;
      });
    });
    while (!done) {
      // One UI request or pool job at a time, so `between` runs before each next step. Only jobs
      // queued before `between` looked run in this turn: one queued meanwhile waits for the next,
      // so `between` sees every job queued.
      const bool ran = fake.host.run_one();
      const std::size_t seen = tasks->pending();
      if (between) between();
      if (!ran) tasks->run_first(seen);
      std::this_thread::yield();
    }
    task.join();
    settle();
    return result;
  }

  std::vector<std::string> pin_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.path() / "Tindrelo", ec)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("pin-")) names.push_back(name);
    }
    return names;
  }
  std::vector<std::string> pin_windows() {
    std::vector<std::string> labels;
    for (const auto& label : app->window_labels())
      if (label.starts_with("pin-")) labels.push_back(label);
    return labels;
  }
  bool frame_busy() {
    auto session = capture::current_session(*capture().shared);
    return session && session->frame->busy.load();
  }
};

constexpr SelectionRect kSelection{100, 200, 300, 150};

TEST(CapturePin, ThePinTakesTheWarmWindowOverTheSelectionIsShownAtOnceAndEndsTheCapture) {
  PinCaptureWorld w;
  w.build();
  w.start_ready_capture();
  w.warm_window_ready();
  platform::fake::FakeCallLog calls;
  w.fake.host.call_log = &calls;

  // The frame is pinned once: a second request while the first is made answers at once.
  std::optional<std::expected<void, std::string>> second;
  bool asked = false;
  ASSERT_TRUE(w.pin(1, kSelection, [&] {
    if (asked || w.tasks->pending() == 0) return;
    asked = true;
    capture::capture_pin(*w.app, {1, {0, 0, 50, 50}, 1920, 1080},
                         [&](std::expected<void, std::string> pinned) { second = std::move(pinned); });
  }));
  w.fake.host.call_log = nullptr;
  ASSERT_TRUE(second && *second);
  EXPECT_THAT(w.pin_windows(), ::testing::ElementsAre("pin-1"));
  EXPECT_THAT(w.pin_files(), ::testing::ElementsAre("pin-1.png"));
  auto& window = w.window("pin-1");
  EXPECT_EQ(window.position, (platform::PhysicalPoint{88, 188}));
  EXPECT_EQ(window.size, (platform::PhysicalSize{324, 174}));
  int payloads = 0;
  for (const auto& script : window.scripts) payloads += script.find(R"("event":"pin-image")") != std::string::npos;
  EXPECT_EQ(payloads, 1);
  // The file holds the selection's pixels: the fake grab writes x and y into blue and green.
  auto record = pin::find_pin(w.pins(), "pin-1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->generation, 1u);
  std::ifstream file(record->path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  auto image = png::decode_image(bytes);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 300u);
  ASSERT_EQ(image->height, 150u);
  EXPECT_EQ((std::vector<int>(image->rgba.begin(), image->rgba.begin() + 4)), (std::vector<int>{0x80, 200, 100, 255}));
  // The window paints the same pixels natively inside its margin until its page shows them.
  ASSERT_TRUE(window.cover);
  EXPECT_EQ((std::array{window.cover->x, window.cover->y, window.cover->width, window.cover->height}),
            (std::array{12, 12, 300, 150}));
  EXPECT_EQ((std::vector<int>(window.cover->pixels.data.get(), window.cover->pixels.data.get() + 3)),
            (std::vector<int>{100, 200, 0x80}))
      << "blue, green, red";
  // Shown at its place with its picture before its page has the image, without the focus and
  // above the capture layer, which goes only then: the frozen frame stays under the pin.
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.activations, 0);
  EXPECT_FALSE(w.capture().active());
  EXPECT_EQ(w.capture().generation(), 1u);
  EXPECT_THAT(calls.matching({"set_outer_position pin-1", "set_inner_size pin-1", "show_frozen_cover pin-1",
                              "show pin-1", "raise pin-1", "veil overlay"}),
              ::testing::ElementsAre("set_outer_position pin-1 88,188", "set_inner_size pin-1 324x174",
                                     "show_frozen_cover pin-1 300x150", "show pin-1 noactivate", "raise pin-1",
                                     "veil overlay"));

  // The page shows the image: the native picture goes once the page's frame has reached the window.
  ASSERT_TRUE(pin::show_pin_window(*w.app, "pin-1"));
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.cover) << "the page's frame reaches the window a little later";
  // The release timer finds the capture ended and leaves the pin alone.
  w.advance(5s);
  EXPECT_FALSE(window.cover);
  EXPECT_TRUE(window.visible);
  EXPECT_THAT(w.pin_files(), ::testing::ElementsAre("pin-1.png"));
}

TEST(CapturePin, AColdPinIsShownAtOnceToo) {
  PinCaptureWorld w;
  w.build();
  w.start_ready_capture();  // no warm window: a cold one
  ASSERT_TRUE(w.pin(1, kSelection));
  auto& window = w.window("pin-1");
  EXPECT_THAT(window.options.url, ::testing::EndsWith("#pin/pin-1"));
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.cover);
  EXPECT_FALSE(w.capture().active());
}

// The pins take part in a capture's picture, click-through; its end makes them ordinary pins
// again, shown and taking the mouse.
TEST(CapturePin, PinsInACapturesPictureAreOrdinaryPinsAgainAfterIt) {
  PinCaptureWorld w;
  w.build();
  w.start_ready_capture();
  ASSERT_TRUE(w.pin(1, kSelection));
  auto& window = w.window("pin-1");
  w.start_ready_capture();
  const auto newer = w.capture().generation();
  ASSERT_NE(newer, 1u);
  EXPECT_TRUE(window.ignore_cursor_events);
  ASSERT_TRUE(w.app->get_window("pin-1")->hide());

  w.fake.calls.clear();
  capture::end_capture(*w.app, newer, true);
  w.settle();
  EXPECT_FALSE(w.capture().active());
  EXPECT_TRUE(window.visible);
  EXPECT_FALSE(window.ignore_cursor_events);
  EXPECT_THAT(w.fake.calls.matching({"show pin-1", "raise pin-1"}),
              ::testing::ElementsAre("show pin-1 noactivate", "raise pin-1"));
  EXPECT_FALSE(lock_or_recover(w.pins().capturable_pins)->has_value());
}

TEST(CapturePin, TheReleaseTimerEndsACaptureWhosePinNeverTookOverAfterFourSeconds) {
  for (const bool took_over : {false, true}) {
    SCOPED_TRACE(took_over ? "the pin took over" : "the pin never took over");
    PinCaptureWorld w;
    w.build();
    w.start_ready_capture();
    const auto release = capture::capture_pin_release_timer(*w.app, 1);
    if (took_over) {
      EXPECT_TRUE(w.app->cancel_timer(release));
    }
    w.advance(3999ms);
    EXPECT_TRUE(w.capture().active());
    w.advance(1ms);
    EXPECT_EQ(w.capture().active(), took_over);
  }
}

TEST(CapturePin, AFailedPinLeavesTheCaptureOpenAndTheFramePinnable) {
  struct Case {
    const char* what;
    std::function<void(PinCaptureWorld&)> arrange;
    std::uint64_t generation;
    SelectionRect selection;
    std::string error;
  };
  const Case cases[] = {
      {"an ended capture's generation", nullptr, 7, kSelection, "Capture was cancelled"},
      {"a half-pixel-wide selection", nullptr, 1, {10, 10, 0.5, 300}, "Selection is empty"},
      {"a selection outside the image", nullptr, 1, {1920, 10, 40, 30}, "Selection is too small"},
      {"a window that cannot be built",
       [](PinCaptureWorld& w) { w.fake.host.create_failure = "no display"; }, 1, kSelection,
       "Failed to create pin window: no display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PinCaptureWorld w;
    w.build();
    w.start_ready_capture();
    if (c.arrange) c.arrange(w);
    auto pinned = w.pin(c.generation, c.selection);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), c.error);
    EXPECT_FALSE(w.frame_busy());
    EXPECT_TRUE(w.pin_windows().empty());
    EXPECT_TRUE(w.pin_files().empty());
    // The release timer of a hand-off that failed does not end the capture.
    w.advance(5s);
    EXPECT_TRUE(w.capture().active());

    w.fake.host.create_failure.reset();
    ASSERT_TRUE(w.pin(1, kSelection));
    EXPECT_EQ(w.pin_windows().size(), 1u);
  }
  {
    SCOPED_TRACE("no capture");
    PinCaptureWorld w;
    w.build();
    auto pinned = w.pin(1, kSelection);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), "No active capture");
  }
  {
    SCOPED_TRACE("a failed grab");
    PinCaptureWorld w;
    w.build();
    w.fake.screen_grab.failure = "BadMatch";
    ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
    w.settle();
    ASSERT_EQ(w.run_threads("tindrelo-capture"), 1);
    auto pinned = w.pin(1, kSelection);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), "Screen capture failed");
    EXPECT_FALSE(w.frame_busy());
  }
}

TEST(CapturePin, ACaptureThatEndsWhileThePinIsMadeTakesThePinWithIt) {
  struct Case {
    const char* what;
    bool warm;
    std::function<bool(PinCaptureWorld&)> ends_when;
    bool newer_capture;
  };
  const Case cases[] = {
      {"Esc before the crop", true, [](PinCaptureWorld& w) { return w.tasks->pending() > 0; }, false},
      {"a newer capture before the cold window opens", false,
       [](PinCaptureWorld& w) { return w.tasks->pending() > 0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PinCaptureWorld w;
    w.build();
    w.start_ready_capture();
    if (c.warm) w.warm_window_ready();
    bool ended = false;
    auto pinned = w.pin(1, kSelection, [&] {
      if (ended || !c.ends_when(w)) return;
      ended = true;
      capture::end_capture(*w.app, 1, true);
      if (c.newer_capture) {
        ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
      }
    });
    ASSERT_TRUE(ended);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), "Capture was cancelled");
    // No window, no record and no file remain, the warm window included.
    EXPECT_TRUE(w.pin_windows().empty());
    EXPECT_TRUE(w.pins().pins.lock()->empty());
    EXPECT_TRUE(w.pin_files().empty());
    EXPECT_EQ(w.capture().active(), c.newer_capture);
  }
}

// A web view made and dropped with every capture leaves the shared web process larger each time:
// a warm window that no pin took stays, hidden, and the next capture pins into it.
TEST(CapturePin, AWarmWindowNoPinTookServesTheNextCapture) {
  PinCaptureWorld w;
  w.build();
  w.start_ready_capture();
  w.warm_window_ready();
  capture::end_capture(*w.app, 1, true);  // Esc
  w.settle();
  EXPECT_THAT(w.pin_windows(), ::testing::ElementsAre("pin-1"));
  EXPECT_FALSE(w.window("pin-1").visible);

  w.start_ready_capture();
  const auto generation = w.capture().generation();
  capture::capture_frame_painted(*w.app, generation);
  w.run_threads("tindrelo-pin-prewarm");
  EXPECT_THAT(w.pin_windows(), ::testing::ElementsAre("pin-1")) << "no second warm window";
  ASSERT_TRUE(w.pin(generation, kSelection));
  EXPECT_THAT(w.pin_windows(), ::testing::ElementsAre("pin-1"));
  EXPECT_THAT(w.pin_files(), ::testing::ElementsAre("pin-1.png"));
}

// A pin asked for while the grab still runs holds no thread and no job: it goes on when the frame
// settles.
TEST(CapturePin, APinWaitsForItsGrabOnNoThread) {
  PinCaptureWorld w;
  w.build();
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));
  w.settle();  // the capture thread is queued, not run: the frame is pending
  std::optional<std::expected<void, std::string>> heard;
  auto asked = std::async(std::launch::async, [&] {
    capture::capture_pin(*w.app, {1, kSelection, 1920, 1080},
                         [&heard](std::expected<void, std::string> pinned) { heard = std::move(pinned); });
  });
  if (asked.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "the pin's caller waits for the grab";
    std::abort();  // it would wait forever
  }
  EXPECT_FALSE(heard);
  EXPECT_EQ(w.tasks->pending(), 0u) << "a job waits for the grab";

  ASSERT_EQ(w.run_threads("tindrelo-capture"), 1);
  w.settle();
  ASSERT_TRUE(heard);
  EXPECT_TRUE(*heard) << heard->error();
  EXPECT_THAT(w.pin_windows(), ::testing::ElementsAre("pin-1"));
}

TEST(CapturePin, ThePinLiesWhereTheSelectionWasOnScreen) {
  // The overlay's origin plus the corner at the overlay's scale, halves away from zero.
  struct Place {
    SelectionRect selection;
    platform::PhysicalPoint origin;
    double scale;
    platform::PhysicalPoint expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& p : {Place{{10.3, 20.5, 5, 5}, {-1920, 0}, 1.5, {-1905, 31}},
                        Place{{100, 100, -40, -30}, {0, 0}, 2, {120, 140}},
                        Place{{nan, 4e12, 5, 5}, {100, 100}, 1, {100, INT32_MAX}}}) {
    EXPECT_EQ(capture::pin_image_position(p.selection, p.origin, p.scale), p.expected);
  }
}

// Quit while a pin and a copy wait for their frame (on no thread): the application goes only after
// both have ended, each with its own error.
TEST(CaptureAtQuit, CopyAndPinJobsInFlightEndWithTheirErrors) {
  PinCaptureWorld w;
  w.runtime = shell::make_thread_pool_runtime(1, 2);
  w.build();
  w.context().timings.frame_wait = 300ms;
  ASSERT_TRUE(capture::start_capture(*w.app, 32ms));  // its grab never runs: the frame stays pending
  w.settle();
  const std::uint64_t g = w.capture().generation();
  shell::App* app = w.app.get();
  std::promise<std::expected<void, std::string>> pinned, copied;
  std::promise<void> pin_started;
  w.app->tasks().spawn([&, app] {
    pin_started.set_value();
    capture::capture_pin(*app, {g, kSelection, 1920, 1080},
                         [&pinned](std::expected<void, std::string> done) { pinned.set_value(std::move(done)); });
  });
  w.app->tasks().spawn([&, app] {
    capture::capture_copy(*app, {g, kSelection, 1920, 1080},
                          [&copied](std::expected<void, std::string> done) { copied.set_value(std::move(done)); });
  });
  pin_started.get_future().wait();

  w.app.reset();

  auto pin = pinned.get_future().get();
  auto copy = copied.get_future().get();
  ASSERT_FALSE(pin.has_value());
  // Its job either waited out the frame or, begun after the quit had started, found the program
  // ending.
  EXPECT_THAT(pin.error(), ::testing::AnyOf("Screen capture timed out", "Capture was cancelled"));
  ASSERT_FALSE(copy.has_value());
  // The copy waits on no thread: its time limit or the program's end answers it.
  EXPECT_THAT(copy.error(), ::testing::AnyOf("Screen capture timed out", "Capture was cancelled"));
  // Later work is refused.
  EXPECT_FALSE(w.runtime->spawn([] {}));
  EXPECT_FALSE(w.runtime->spawn_blocking([] {}));
}

}  // namespace
}  // namespace scorvel::testing
