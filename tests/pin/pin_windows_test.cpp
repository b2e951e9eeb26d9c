/*
 * Tests the life of a pin window from creation to the deletion of its file. create_pin writes the
 * image and its record and takes the warm window if that is ready in time; open_pin_window then
 * hands the image to the warm page or builds a cold window. From there the tests cover showing
 * late pins by force, handing the keyboard back to a drawing overlay, and cleaning up after a
 * close, a failure or an earlier run. File deletions are queued, so settle() comes before the
 * checks on them.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "pin/pin_commands.h"
#include "pin_world.h"
#include "platform/file.h"
#include "support/log_capture.h"

namespace scorvel::pin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::PinWorld;
using testing::solid;

unsigned mode_of(const fs::path& path) {
  // Zeroed first, so a path that cannot be read gives mode 0. lstat looks at a link itself and not
  // at what it points to.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A pin window built hidden during a capture, its page subscribed and, when asked, ready.
void prewarm(PinWorld& world, bool ready) {
  // The capture has to run first, or no warm window would be built. Its generation 3 is the one
  // most tests then give their pin.
  world.set_capture(true, 3);
  prewarm_pin_window(*world.app);
  ASSERT_NE(world.window("pin-1"), nullptr);
  // Subscribing and being ready are separate steps: a page that is ready but not subscribed misses
  // the image event.
  world.page_listens("pin-1", "pin-image");
  if (ready) { ASSERT_TRUE(pin_warm_ready(*world.app, "pin-1")); }
}

TEST(PinWindows, AColdPinKeepsItsImageInPlaceInsideItsMargin) {
  PinWorld world;
  auto& app = world.build();
  const auto pixels = solid(300, 200);
  // The position is that of the image, not of the window. At scale 1.5 the margin is 18 pixels, so
  // the window starts at 1000 - 18 = 982 and 400 - 18 = 382 and measures 300 + 36 by 200 + 36.
  auto created = create_pin(app, {pixels, 300, 200}, 1.5, 1000, 400, rgb(30, 42, 59), 7);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->label, "pin-1");
  EXPECT_FALSE(created->warm);
  EXPECT_EQ(created->pad_px, 18);
  EXPECT_DOUBLE_EQ(created->pad, 12);
  ASSERT_EQ(open_pin_window(app, *created), "pin-1");

  auto* w = world.window("pin-1");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->position, (platform::PhysicalPoint{982, 382}));
  EXPECT_EQ(w->size, (platform::PhysicalSize{336, 236}));
  // Opening leaves the window hidden; it is shown in a later step.
  EXPECT_FALSE(w->visible);
  const auto& o = w->options;
  EXPECT_THAT(o.url, ::testing::EndsWith("index.html#pin/pin-1"));
  EXPECT_EQ(o.title, "Scorvel Pin");
  EXPECT_TRUE(o.transparent && o.always_on_top && o.skip_taskbar);
  EXPECT_FALSE(o.decorations || o.focus || o.resizable || o.shadow || o.visible);

  // The image sits in the private folder, readable by the user only.
  EXPECT_EQ(created->path, (world.images() / "pin-1.png").string());
  // The folder is closed to other users as well as the file, so they cannot list the names either.
  EXPECT_EQ(mode_of(world.images()), 0700u);
  EXPECT_EQ(mode_of(created->path), 0600u);
  auto record = find_pin(world.pins(), "pin-1");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->generation, 7u);
  EXPECT_EQ(record->background, rgb(30, 42, 59));
}

TEST(PinWindows, APinTakesTheWarmWindowReadyBeforeOrDuringTheWaitAndOtherwiseACold) {
  enum class Ready { Before, During, Never };
  for (Ready ready : {Ready::Before, Ready::During, Ready::Never}) {
    SCOPED_TRACE(static_cast<int>(ready));
    PinWorld world;
    auto& app = world.build();
    // Long enough that the page's 30 ms fall well inside the wait, and short for the run in which
    // the page never answers and the wait has to pass in full.
    world.pins().timings.warm_wait = std::chrono::milliseconds(ready == Ready::During ? 5000 : 100);
    prewarm(world, ready == Ready::Before);
    auto* warm = world.window("pin-1");
    // The warm page is loaded before it has a pin, so its address has no label and its size is a
    // placeholder until the pin is opened.
    EXPECT_THAT(warm->options.url, ::testing::EndsWith("#pin/warm"));
    EXPECT_EQ(warm->size, (platform::PhysicalSize{240, 160}));

    std::thread page;
    // create_pin blocks this thread while it waits, so the flag must be set from another one,
    // under the slot's lock.
    if (ready == Ready::During) {
      // The warm page reports ready while the pin maker waits (as pin_warm_ready does).
      page = std::thread([&world] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        world.pins().warm.lock()->pin->ready = true;
      });
    }
    const auto pixels = solid(4, 2);
    auto created = create_pin(app, {pixels, 4, 2}, 1, 10, 10, 0, 3);
    // Joined before the assertions, because one that returns early would destroy a running thread
    // and end the process.
    if (page.joinable()) page.join();
    ASSERT_TRUE(created) << created.error();
    if (ready == Ready::Never) {
      // The warm window already holds pin-1, so the cold pin gets the next label. The warm one
      // stays in its slot for a later pin.
      EXPECT_EQ(created->label, "pin-2");
      EXPECT_FALSE(created->warm);
      EXPECT_EQ(clone_warm_pin_label(world.pins()), "pin-1");
      continue;
    }
    EXPECT_EQ(created->label, "pin-1");
    EXPECT_TRUE(created->warm);
    EXPECT_EQ(clone_warm_pin_label(world.pins()), std::nullopt);
    ASSERT_EQ(open_pin_window(app, *created), "pin-1");
    // The window that already exists is moved and resized: 10 - 12 = -2, and 4 x 2 grows by 24
    // each way to 28 x 26.
    EXPECT_EQ(warm->position, (platform::PhysicalPoint{-2, -2}));
    EXPECT_EQ(warm->size, (platform::PhysicalSize{28, 26}));
    // The image event reached the page once, so the retry event used for a missed one must not
    // appear.
    EXPECT_EQ(world.scripts_with("pin-1", R"("event":"pin-image")"), 1);
    EXPECT_THAT(world.dom_events("pin-1"), ::testing::IsEmpty());
    EXPECT_EQ(world.fake.host.live_windows(), 1u);
  }
}

TEST(PinWindows, AWarmPageThatMissedThePayloadIsToldToFetchItAndKept) {
  PinWorld world;
  auto& app = world.build();
  world.set_capture(true, 3);
  prewarm_pin_window(app);
  ASSERT_TRUE(pin_warm_ready(app, "pin-1"));  // ready, but never subscribed
  testing::LogCapture logs;
  const auto pixels = solid(4, 2);
  auto created = create_pin(app, {pixels, 4, 2}, 1, 10, 10, 0, 3);
  ASSERT_TRUE(created && created->warm);
  EXPECT_EQ(open_pin_window(app, *created), "pin-1");
  // An event for a page that does not listen is lost, so the page is told by a DOM event to ask
  // for its image. The window is kept, as it can still be filled that way.
  EXPECT_THAT(world.dom_events("pin-1"), ::testing::ElementsAre("tindrelo-pin-retry null"));
  EXPECT_NE(world.window("pin-1"), nullptr);
  EXPECT_EQ(logs.count("Warm pin handoff emit failed (the page does not listen for pin-image); keeping window for "
                       "backend show"),
            1);
}

// create_pin can fail after it has taken the warm window out of its slot. That window has to be
// destroyed then, as no pin would ever use it.
TEST(PinWindows, FailedPinsLeaveNoRecordNoWindowAndNoTakenWarmWindow) {
  struct Case {
    std::string name;
    std::uint32_t width;
    bool folder_is_a_file;
    bool folder_is_a_link;
    std::string error;  // a prefix
  };
  for (const auto& c : std::vector<Case>{
           {"empty", 0, false, false, "Pinned image is empty"},
           {"folder blocked", 4, true, false, "Failed to create pin temp dir: "},
           {"folder is a link", 4, false, true, "Failed to create pin temp dir: "},
       }) {
    SCOPED_TRACE(c.name);
    PinWorld world;
    auto& app = world.build();
    prewarm(world, true);
    // A plain file in the folder's place makes creating the folder fail.
    if (c.folder_is_a_file) std::ofstream(world.images()) << "x";
    fs::create_directories(world.dir.path() / "elsewhere");
    // The link leads to a real folder that could be written to, so only a check for links refuses
    // it. The empty target at the end shows that nothing was written through it.
    if (c.folder_is_a_link) fs::create_directory_symlink(world.dir.path() / "elsewhere", world.images());
    const auto pixels = solid(4, 2);
    auto created = create_pin(app, {pixels, c.width, 2}, 1, 0, 0, 0, 3);
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error(), ::testing::StartsWith(c.error));
    EXPECT_EQ(world.window("pin-1"), nullptr) << "the taken warm window is destroyed";
    EXPECT_EQ(find_pin(world.pins(), "pin-1"), nullptr);
    EXPECT_TRUE(fs::is_empty(world.dir.path() / "elsewhere"));
  }
}

TEST(PinWindows, AColdWindowThatCannotBeBuiltForgetsThePinAndDeletesItsFile) {
  PinWorld world;
  auto& app = world.build();
  const auto pixels = solid(4, 2);
  auto created = create_pin(app, {pixels, 4, 2}, 1, 0, 0, 0, 0);
  ASSERT_TRUE(created);
  // Set after create_pin, so the image and the record already exist when the window fails and
  // there is something to undo.
  world.fake.host.create_failure = "no display";
  EXPECT_EQ(open_pin_window(app, *created).error(), "Failed to create pin window: no display");
  // The record goes at once, while the file waits for the queued deletion.
  EXPECT_EQ(find_pin(world.pins(), "pin-1"), nullptr);
  world.settle();
  EXPECT_FALSE(fs::exists(created->path));
}

// Whichever way a pin ends, its file, window, record and warm slot must be gone afterwards. The
// window manager's way runs no pin command, so there the clean-up has to follow from the window
// being destroyed.
TEST(PinWindows, ClosingOrAbandoningAnyPinDeletesItsFileAndWindow) {
  enum class How { CloseCold, CloseWarm, AbandonWarm, WindowManagerClosesCold };
  for (How how : {How::CloseCold, How::CloseWarm, How::AbandonWarm, How::WindowManagerClosesCold}) {
    SCOPED_TRACE(static_cast<int>(how));
    PinWorld world;
    auto& app = world.build();
    const bool warm = how == How::CloseWarm || how == How::AbandonWarm;
    if (warm) prewarm(world, true);
    const auto pixels = solid(4, 2);
    auto created = create_pin(app, {pixels, 4, 2}, 1, 0, 0, 0, 3);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->warm, warm);
    // An abandoned pin is one that was created but never opened.
    if (how != How::AbandonWarm) { ASSERT_TRUE(open_pin_window(app, *created)); }
    ASSERT_TRUE(fs::exists(created->path));
    // The files go on the blocking pool: the UI thread waits for no disk on the way.
    platform::set_disk_probe([&world] { return world.fake.host.on_ui_thread() && !shell::ManualTaskRuntime::running_task(); });
    // The count runs on from earlier use, so the difference is compared and not the number itself.
    const auto waits_before = platform::disk_waits_on_ui_thread();
    switch (how) {
      case How::AbandonWarm: abandon_pin(app, *created); break;
      case How::WindowManagerClosesCold: world.fake.host.destroy_window(world.window("pin-1")->id); break;
      default: close_pin_window(app, created->label); break;
    }
    EXPECT_EQ(platform::disk_waits_on_ui_thread(), waits_before) << platform::last_disk_wait_on_ui_thread();
    // The probe holds a reference to this round's world, so it must be removed before that world
    // is destroyed.
    platform::set_disk_probe({});
    world.settle();
    EXPECT_FALSE(fs::exists(created->path));
    EXPECT_EQ(world.window(created->label), nullptr);
    EXPECT_EQ(find_pin(world.pins(), created->label), nullptr);
    EXPECT_EQ(clone_warm_pin_label(world.pins()), std::nullopt);
  }
}

TEST(PinWindows, AnUnusedWarmWindowThatIsDestroyedEmptiesTheSlot) {
  PinWorld world;
  auto& app = world.build();
  prewarm(world, false);
  // The slot holds one warm window, so a second request while it is filled builds nothing.
  prewarm_pin_window(app);  // one at a time
  EXPECT_EQ(world.fake.host.live_windows(), 1u);
  // Without emptying the slot, a later pin could be given a window that no longer exists.
  world.fake.host.destroy_window(world.window("pin-1")->id);
  EXPECT_EQ(clone_warm_pin_label(world.pins()), std::nullopt);
  world.set_capture(false);
  prewarm_pin_window(app);  // only during a capture
  EXPECT_EQ(world.fake.host.live_windows(), 0u);
}

TEST(PinWindows, ShowWatchdogForcesAHiddenPinAtItsChecksAndWaitsForANewerCapture) {
  struct Case {
    std::string name;
    int shown_after_ms;       // the page shows the window itself; -1 never
    int newer_capture_until;  // a newer capture runs until then; 0 none
    std::vector<std::string> warnings;
    std::vector<std::string> ended;
  };
  // The checks come at 80, 300, 1000 and 3000 ms. A page that shows its pin at 50 ms is ahead of
  // the first. During a newer capture three checks leave the pin hidden, and the one at 3000 ms,
  // after the capture's end at 2000, shows it. Each forced try ends capture 4 again.
  const std::vector<Case> cases{
      {"page in time", 50, 0, {}, {}},
      {"page too slow", 5000, 0, {"pin pin-1 still hidden after 80ms; forcing show (gen=4)"}, {"4"}},
      {"newer capture",
       -1,
       2000,
       {"pin pin-1 still hidden after 80ms; forcing show (gen=4)",
        "pin pin-1 still hidden after 300ms; forcing show (gen=4)",
        "pin pin-1 still hidden after 1000ms; forcing show (gen=4)",
        "pin pin-1 still hidden after 3000ms; forcing show (gen=4)"},
       {"4", "4", "4", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PinWorld world;
    auto& app = world.build();
    const auto pixels = solid(4, 2);
    auto created = create_pin(app, {pixels, 4, 2}, 1, 0, 0, 0, 4);
    ASSERT_TRUE(created && open_pin_window(app, *created));
    if (c.newer_capture_until) world.set_capture(true, 5);
    // Captures warnings and above, so the comparison with the expected list is not disturbed by
    // lesser messages.
    testing::LogCapture logs(log::Level::Warn);
    spawn_pin_show_thread(app, "pin-1", 4);
    for (int ms = 10; ms <= 4000; ms += 10) {
      world.advance(std::chrono::milliseconds(10));
      // The 5000 ms of the slow page lie beyond this loop's end at 4000, so there the watchdog
      // alone shows the pin.
      if (ms == c.shown_after_ms) world.fake.host.show(world.window("pin-1")->id, false);
      if (ms == c.newer_capture_until) {
        EXPECT_FALSE(world.window("pin-1")->visible) << "hidden while the newer capture runs";
        world.set_capture(false);
      }
    }
    EXPECT_EQ(logs.messages(), c.warnings);
    EXPECT_EQ(world.ended, c.ended);
    // Three checks hid the pin for the newer capture, yet it is listed once.
    if (c.newer_capture_until) { EXPECT_THAT((*world.pins().capturable_pins.lock())->labels, ElementsAre("pin-1")); }
    EXPECT_TRUE(world.window("pin-1")->visible);
    EXPECT_EQ(world.window("pin-1")->activations, 0) << "shown without taking the focus";
  }
}

TEST(PinWindows, ForcedShowHandsTheFocusBackToADrawingOverlay) {
  PinWorld world;
  auto& app = world.build();
  ASSERT_TRUE(app.create_window({.label = "overlay", .visible = true}));
  world.fake.host.drive_focus(world.window("overlay")->id, true);
  *lock_or_recover(app.state<state::AppState>().overlay_mode) = state::OverlayMode::Drawing;
  ASSERT_TRUE(app.create_window(pin_window_definition(app, "pin-1", false)));
  auto pin = app.get_window("pin-1");
  // Set by hand, as if mapping the window had given it the focus, so there is something to hand
  // back.
  world.window("pin-1")->focused = true;  // a window manager that focuses what it maps
  ASSERT_TRUE(force_show_pin_window(app, *pin));
  EXPECT_TRUE(world.window("pin-1")->visible);
  EXPECT_EQ(world.window("pin-1")->raises, 1);
  // The overlay is activated once to get the keyboard back, while the pin stays raised.
  EXPECT_EQ(world.window("overlay")->activations, 1);
}

// A drag of a pin is no choice to type into it: once the drag ends, the keyboard the press gave
// the pin goes straight back to a drawing overlay (the next tool key reaches the drawing, Esc
// does not close the pin), without asking the window manager, which would raise the overlay.
TEST(PinWindows, ADragEndHandsTheKeyboardBackToADrawingOverlay) {
  struct Case {
    const char* what;
    state::OverlayMode mode;
    bool pin_focused;
    bool overlay_gets_it;
  };
  // The mode alone decides. While drawing, the overlay ends up with the keyboard whether or not
  // the pin had it; in the other modes it stays with the pin.
  const Case cases[] = {
      {"drawing, the pin has the keyboard", state::OverlayMode::Drawing, true, true},
      {"drawing, the overlay kept it", state::OverlayMode::Drawing, false, true},
      {"click-through: the pin keeps it", state::OverlayMode::ClickThrough, true, false},
      {"hidden: the pin keeps it", state::OverlayMode::Hidden, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PinWorld world;
    auto& app = world.build();
    ASSERT_TRUE(app.create_window({.label = "overlay", .visible = true}));
    *lock_or_recover(app.state<state::AppState>().overlay_mode) = c.mode;
    ASSERT_TRUE(app.create_window(pin_window_definition(app, "pin-1", false)));
    (void)app.get_window("pin-1")->show();
    world.fake.host.drive_focus(world.window("overlay")->id, !c.pin_focused);
    world.fake.host.drive_focus(world.window("pin-1")->id, c.pin_focused);
    // Calls made during the set-up are dropped, so what is recorded from here on comes from the
    // end of the drag.
    world.fake.calls.clear();
    world.fake.host.drive_drag_end(world.window("pin-1")->id, {300, 200});
    // The drag's end may leave work for the UI thread, which has to run before the focus is
    // checked.
    world.fake.host.run_pending();
    EXPECT_EQ(world.window("overlay")->focused, c.overlay_gets_it);
    EXPECT_EQ(world.window("pin-1")->focused, !c.overlay_gets_it);
    EXPECT_NE(world.window("pin-1"), nullptr) << "the pin stays";
    EXPECT_TRUE(world.fake.calls.matching({"take_keyboard", "focus_window"}).empty());
  }
}

TEST(PinWindows, StartUpDeletesOnlyPinImagesOfEarlierRunsAndOffTheUiThread) {
  PinWorld world;
  auto& app = world.build();
  fs::create_directories(world.images());
  // A name goes if it starts with pin- and ends in .png or .bmp, in lower case, even with no
  // number between, as pin-.png shows. Other cases, a .part ending and foreign names stay.
  const std::vector<std::string> names{"pin-1.png", "pin-22.bmp", "pin-.png",   "pin-1.PNG", "Pin-1.png",
                                       "capture-preview-1.png", "pin-1.png.part", "notes.txt"};
  // An hour back puts these files clearly before this run, since age as well as name decides what
  // is deleted.
  const auto earlier_run = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& name : names) {
    std::ofstream(world.images() / name) << "x";
    fs::last_write_time(world.images() / name, earlier_run);
  }
  platform::set_disk_probe([&world] { return world.fake.host.on_ui_thread() && !shell::ManualTaskRuntime::running_task(); });
  const auto waits_before = platform::disk_waits_on_ui_thread();
  // The call only queues the pass, which is why the UI thread waits for no disk and why a new pin
  // can be written before the pass runs.
  remove_stale_pin_images(app);
  EXPECT_EQ(platform::disk_waits_on_ui_thread(), waits_before) << platform::last_disk_wait_on_ui_thread();
  platform::set_disk_probe({});
  // This run's first pin, written before the pass gets to the folder, has an earlier run's name.
  std::ofstream(world.images() / "pin-2.png") << "this run";
  // Dated a second ahead, so that a coarse file clock cannot make it look older than the start of
  // the run.
  fs::last_write_time(world.images() / "pin-2.png", fs::file_time_type::clock::now() + std::chrono::seconds(1));
  world.settle();
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(world.images())) left.insert(entry.path().filename().string());
  // pin-2.png matches the name pattern and is spared by its time alone.
  EXPECT_EQ(left, (std::set<std::string>{"pin-2.png", "pin-1.PNG", "Pin-1.png", "capture-preview-1.png",
                                         "pin-1.png.part", "notes.txt"}));
}

}  // namespace
}  // namespace scorvel::pin
