// Following another window on the fake desktop: picking with a click (its wait on a named job,
// run here on a thread of its own, the deadline and the watcher on the virtual clock), the texts of a failed pick, the
// overlay kept on the window, and the end of following.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "follow/follow.h"
#include "support/overlay_world.h"

namespace scorvel::follow {
namespace {

using namespace std::chrono_literals;
using platform::PhysicalPoint;
using platform::PhysicalRect;
using platform::WindowInfo;

constexpr platform::NativeWindow kEditor = 0x6000;
constexpr platform::NativeWindow kOther = 0x7000;

class FollowWorld : public testing::OverlayWorld {
 public:
  FollowWorld() {
    build();
    for (auto event : {kLockedEvent, kLostEvent, kStoppedEvent, kCancelledEvent, kErrorEvent}) {
      app->listen(std::string(event), [this, event](const shell::Json& payload) {
        seen.push_back(std::string(event.substr(std::string_view("scorvel:follow-").size())) +
                       (payload.is_null() ? "" : " " + payload.dump()));
      });
    }
    add_window(kEditor, {200, 150, 640, 480});
    app->set_job_starter([this](std::string name, std::function<void()> body) -> std::expected<void, std::string> {
      EXPECT_EQ(name, kPickerJobName);
      jobs.emplace_back(std::move(body));
      return {};
    });
  }
  // The application goes first: a pick still waiting stops with it, and its job ends.
  ~FollowWorld() { app.reset(); }

  void add_window(platform::NativeWindow handle, PhysicalRect rect, std::uint32_t pid = 777) {
    WindowInfo info;
    info.pid = pid;
    info.rect = rect;
    info.visible = true;
    fake.desktop.windows[handle] = info;
    fake.desktop.z_order.push_back(handle);
  }
  WindowInfo& info(platform::NativeWindow handle) { return fake.desktop.windows[handle]; }

  // Runs the UI thread's work until `done` (the picker thread posts its click there).
  bool until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
      settle();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  void begin() {
    ASSERT_TRUE(begin_follow_pickup(*app).has_value());
    fake.click_watch.await_waiters(1);
  }
  // A click that ends the pick, with its outcome handled.
  void click(PhysicalPoint at) {
    const auto before = seen.size();
    fake.click_watch.click(at);
    ASSERT_TRUE(until([&] { return seen.size() > before; })) << "no outcome of the click";
  }
  PhysicalRect overlay_rect() {
    auto& o = window("overlay");
    return {o.position.x, o.position.y, o.size.width, o.size.height};
  }
  std::vector<std::jthread> jobs;
  FollowPhase phase() { return lock_or_recover(follow_context(*app).state)->phase; }

  std::vector<std::string> seen;
};

TEST(FollowPick, ClickingAnotherProgramsWindowLocksItAndPutsTheOverlayOnIt) {
  FollowWorld w;
  w.begin();
  EXPECT_EQ(to_json(get_follow_status(*w.app)).dump(), R"({"active":false,"picking":true,"hwnd":0,"x":0,"y":0,"w":0,"h":0})");
  EXPECT_EQ(begin_follow_pickup(*w.app).error(), "已有跟随会话进行中");
  w.click({300, 300});
  EXPECT_EQ(w.seen, std::vector<std::string>{
                        R"(locked {"active":true,"picking":false,"hwnd":24576,"x":200,"y":150,"w":640,"h":480})"});
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{200, 150, 640, 480}));
  EXPECT_EQ(begin_follow_pickup(*w.app).error(), "已有跟随会话进行中");
}

TEST(FollowPick, AFailedPickSaysWhyAndEndsThePick) {
  struct Case {
    const char* what;
    std::function<void(FollowWorld&)> arrange;
    PhysicalPoint at;
    std::string event;
  };
  const Case cases[] = {
      {"the bare desktop", {}, {1500, 900}, R"(error {"msg":"未找到目标窗口"})"},
      {"a window of this process", [](FollowWorld& w) { w.add_window(kOther, {1000, 0, 300, 300}, 4242); }, {1100, 100},
       R"(error {"msg":"请点击其他应用的窗口"})"},
      {"one of the program's own windows, whatever its process says",
       [](FollowWorld& w) {
         w.window("overlay").visible = true;
         w.fake.desktop.z_order.insert(w.fake.desktop.z_order.begin(), w.native("overlay"));
       },
       {300, 300}, R"(error {"msg":"请点击其他应用的窗口"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FollowWorld w;
    if (c.arrange) c.arrange(w);
    w.begin();
    w.click(c.at);
    EXPECT_EQ(w.seen, std::vector<std::string>{c.event});
    EXPECT_EQ(w.phase(), FollowPhase::Idle);
  }
}

// The page lets clicks through for the pick and takes them again once it hears how the pick went,
// which comes later than a hand's next press: however the pick ends, the overlay takes clicks
// again first, while drawing.
TEST(FollowPick, TheOverlayTakesClicksAgainBeforeThePageHearsHowThePickWent) {
  struct Case {
    const char* what;
    std::function<void(FollowWorld&)> end;
    std::string event;
  };
  const Case cases[] = {
      {"a window locked", [](FollowWorld& w) { w.click({300, 300}); }, "locked"},
      {"a click on the bare desktop", [](FollowWorld& w) { w.click({1500, 900}); }, "error"},
      {"no click within the deadline",
       [](FollowWorld& w) {
         w.fake.clock.advance(15s);
         ASSERT_TRUE(w.until([&] { return !w.seen.empty(); }));
       },
       "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FollowWorld w;
    overlay::toggle_drawing_mode(*w.app);
    w.settle();
    std::vector<bool> through_as_told;
    for (auto event : {kLockedEvent, kErrorEvent, kCancelledEvent})
      w.app->listen(std::string(event), [&](const shell::Json&) {
        through_as_told.push_back(w.window("overlay").ignore_cursor_events);
      });
    w.begin();
    overlay::set_overlay_ignore_cursor_events(*w.app, true);  // the page, for the pick
    c.end(w);
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.seen[0].substr(0, c.event.size()), c.event);
    EXPECT_EQ(through_as_told, std::vector<bool>{false}) << "the overlay still let clicks through as the page heard";
  }
}

TEST(FollowPick, ClicksThatCannotBeWatchedEndThePickWithTheFailureText) {
  FollowWorld w;
  w.fake.click_watch.failure = "no XInput 2";
  ASSERT_TRUE(begin_follow_pickup(*w.app).has_value());
  ASSERT_TRUE(w.until([&] { return !w.seen.empty(); }));
  EXPECT_EQ(w.seen, std::vector<std::string>{R"(error {"msg":"无法监视鼠标点击"})"});
  EXPECT_EQ(w.phase(), FollowPhase::Idle);
}

TEST(FollowPick, NoClickWithinTheDeadlineCancelsAndLeavesNoWaitBehind) {
  FollowWorld w;
  w.begin();
  w.fake.clock.advance(14999ms);
  w.settle();
  EXPECT_TRUE(w.seen.empty());
  w.fake.clock.advance(1ms);
  ASSERT_TRUE(w.until([&] { return !w.seen.empty(); }));
  EXPECT_EQ(w.seen, std::vector<std::string>{"cancelled"});
  EXPECT_EQ(w.phase(), FollowPhase::Idle);
  EXPECT_EQ(w.fake.click_watch.waiting(), 0);
}

TEST(FollowPick, CancellingEndsTheWaitOnceAndStoppingMeanwhileLocksNothing) {
  FollowWorld w;
  cancel_pickup(*w.app);  // nothing to cancel: no event
  w.settle();
  EXPECT_TRUE(w.seen.empty());

  w.begin();
  cancel_pickup(*w.app);
  w.fake.click_watch.await_waiters(0);
  w.settle();
  EXPECT_EQ(w.seen, std::vector<std::string>{"cancelled"});

  // A pick still waiting when following is stopped: its click locks nothing.
  w.seen.clear();
  w.begin();
  stop_follow(*w.app);
  w.fake.click_watch.await_waiters(0);
  w.fake.click_watch.click({300, 300});
  w.settle();
  EXPECT_EQ(w.seen, std::vector<std::string>{"stopped"});
  EXPECT_EQ(w.phase(), FollowPhase::Idle);
}

TEST(FollowWatch, TheOverlayMovesWithTheWindowAndStopsAtItsLoss) {
  FollowWorld w;
  w.begin();
  w.click({300, 300});
  w.seen.clear();

  w.info(kEditor).rect = {50, 60, 0, 300};  // moved, and 0 pixels wide
  w.advance(249ms);
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{200, 150, 640, 480}));
  w.advance(1ms);
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{50, 60, 1, 300}));
  EXPECT_EQ(to_json(get_follow_status(*w.app))["w"], 0);

  w.info(kEditor).hidden = true;  // minimised
  w.advance(250ms);
  EXPECT_EQ(w.seen, std::vector<std::string>{"lost"});
  EXPECT_EQ(to_json(get_follow_status(*w.app)).dump(), R"({"active":false,"picking":false,"hwnd":0,"x":50,"y":60,"w":0,"h":300})");
  // The overlay covers its monitor again, so drawing works everywhere.
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{0, 0, 1920, 1081}));

  // Restored: following does not come back.
  w.info(kEditor).hidden = false;
  w.info(kEditor).rect = {0, 0, 100, 100};
  w.advance(1s);
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{0, 0, 1920, 1081}));
  EXPECT_EQ(w.seen.size(), 1u);
}

TEST(FollowWatch, AClosedWindowIsLostAndANewSessionAfterAStopKeepsFollowing) {
  FollowWorld w;
  w.begin();
  w.click({300, 300});
  stop_follow(*w.app);
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{0, 0, 1920, 1081})) << "stopping keeps the window's rectangle";
  w.add_window(kOther, {900, 600, 200, 100});
  w.fake.desktop.z_order = {kOther, kEditor};
  w.begin();
  w.click({950, 650});
  w.seen.clear();

  // Only the new session's watcher looks: one round per interval moves the overlay.
  w.info(kOther).rect = {910, 600, 200, 100};
  w.advance(250ms);
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{910, 600, 200, 100}));
  w.fake.desktop.windows.erase(kOther);  // closed
  w.advance(250ms);
  EXPECT_EQ(w.seen, std::vector<std::string>{"lost"});
  EXPECT_EQ(w.fake.clock.pending_timers(), 0u) << "no watcher left";
}

// The drawing keeps its place on the screen whenever the overlay's rectangle changes (a window
// locked, let go or lost, another monitor): the page is told how far to move it. While following,
// what was drawn on the window goes with the window: the page is told which move that is. Leaving drawing ends following, so the
// next session covers the monitor again.
TEST(FollowWatch, TheDrawingKeepsItsPlaceAsTheOverlayMovesAndLeavingDrawingEndsFollowing) {
  FollowWorld w;
  w.wiring().end_follow = end_follow;
  w.fake.desktop.monitor_list.push_back({"right", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}, 2.0, false});
  std::vector<std::string> moved;
  w.app->listen(std::string(overlay::kOriginMovedEvent),
                [&](const shell::Json& payload) { moved.push_back(payload.dump()); });
  const auto drawn_moves = [&] { return std::exchange(moved, {}); };
  using Moves = std::vector<std::string>;

  overlay::toggle_drawing_mode(*w.app);
  w.settle();
  EXPECT_EQ(drawn_moves(), Moves{}) << "the same monitor";
  w.begin();
  w.click({300, 300});
  EXPECT_EQ(drawn_moves(), Moves{R"({"dx":-200.0,"dy":-150.0})"}) << "locked";
  w.info(kEditor).rect = {260, 170, 640, 480};
  w.advance(250ms);
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{260, 170, 640, 480}));
  EXPECT_EQ(drawn_moves(), Moves{R"({"dx":-60.0,"dy":-20.0,"withFollowedWindow":true})"})
      << "the window moved: the ink drawn on it goes along, the rest keeps its place";
  w.info(kEditor).hidden = true;
  w.advance(250ms);
  EXPECT_EQ(drawn_moves(), Moves{R"({"dx":260.0,"dy":170.0})"}) << "lost";

  w.info(kEditor).hidden = false;
  w.begin();
  w.click({300, 300});
  EXPECT_EQ(drawn_moves(), Moves{R"({"dx":-260.0,"dy":-170.0})"});
  w.seen.clear();
  overlay::toggle_drawing_mode(*w.app);  // leaves drawing
  w.settle();
  EXPECT_EQ(w.seen, std::vector<std::string>{"stopped"});
  EXPECT_EQ(w.phase(), FollowPhase::Idle);
  EXPECT_EQ(drawn_moves(), Moves{R"({"dx":260.0,"dy":170.0})"});
  overlay::toggle_drawing_mode(*w.app);
  w.settle();
  EXPECT_EQ(w.overlay_rect(), (PhysicalRect{0, 0, 1920, 1081}));
  EXPECT_EQ(drawn_moves(), Moves{});

  // Drawing on the other monitor (scale 2): the drawing stays on the first, in logical pixels.
  overlay::toggle_drawing_mode(*w.app);
  w.fake.desktop.cursor = PhysicalPoint{2000, 100};
  w.window("overlay").scale = 2.0;
  overlay::toggle_drawing_mode(*w.app);
  w.settle();
  EXPECT_EQ(drawn_moves(), Moves{R"({"dx":-960.0,"dy":0.0})"});
}

}  // namespace
}  // namespace scorvel::follow
