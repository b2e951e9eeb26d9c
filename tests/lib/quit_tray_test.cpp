#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "commands/dispatcher.h"
#include "config/native_language.h"
#include "lib/quit.h"
#include "lib/tray.h"
#include "overlay/modes.h"
#include "capture/capture.h"
#include "capture/capture_state.h"
#include "state/app_state.h"
#include "shell/page_channel.h"
#include "lifecycle_fixture.h"
#include "support/log_capture.h"

namespace scorvel::lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The steps taken after the set-up finished.
std::vector<std::string> after_setup(const std::vector<std::string>& steps) {
  auto start = std::find(steps.begin(), steps.end(), "watch_parent");
  return start == steps.end() ? steps : std::vector<std::string>(start + 1, steps.end());
}

std::vector<nlohmann::json> quit_requests(const std::vector<nlohmann::json>& journal) {
  std::vector<nlohmann::json> out;
  for (const auto& event : journal)
    if (event["message"] == "quit requested") out.push_back(event["detail"]);
  return out;
}

TEST_F(LifecycleTest, TrayQuitReleasesEverythingThenEndsTheLoopOnceWithCode0) {
  then = [&](shell::App&) { fake.tray.choose("quit"); };

  EXPECT_EQ(run_program(), 0);

  EXPECT_THAT(after_setup(lifecycle_steps()), ElementsAre(
                                                  // the quit itself
                                                  "shortcuts unregistered", "cursor released",
                                                  // the loop's exit request
                                                  "cursor released",
                                                  // the loop has ended
                                                  "shortcuts unregistered", "cursor released"));
  EXPECT_FALSE(fake.tray.visible);
  EXPECT_EQ(fake.tray.visibility_changes, 2);  // by the quit and again at the exit
  EXPECT_THAT(threads, ElementsAre("tindrelo-quit-watchdog"));
  EXPECT_THAT(forced_exits, IsEmpty());
  EXPECT_THAT(quit_requests(journal()), ElementsAre(nlohmann::json{{"reason", "tray"}}));
  EXPECT_THAT(console_text(), Not(HasSubstr("Quit did not finish")));

  // Had the exit hung, the watchdog would have ended the process after 1.5 s.
  ::scorvel::testing::LogCapture capture;
  ASSERT_EQ(held_threads.size(), 1u);
  held_threads[0]();
  EXPECT_THAT(sleeps, ElementsAre(1500));
  EXPECT_THAT(forced_exits, ElementsAre(0));
  EXPECT_THAT(capture.messages(), ElementsAre("Quit did not finish within 1500ms; forcing process exit"));
  EXPECT_EQ(capture.lines()[0].level, log::Level::Warn);
}

// Before the windows close the overlay page keeps its drawing; the loop ends once it has, or at
// the quit's limit less the exit's reserve when it does not answer. A page that never held a
// drawing (nothing to undo or clear reported, no snapshot restored) is not waited for.
struct QuitCase {
  const char* name;
  const char* reported;  // what the page said before the quit: an event and its payload
  const char* payload;
  bool page_answers;
  long ends_after_ms;  // on the fake clock, from the quit
  bool warns;
  bool drawing_mode = false;  // the overlay is on the screen at the quit
  // The page reports a step of its keeping this often (a large drawing), until `progress_until_ms`
  // or, without it, until it answers.
  long progress_every_ms = 0;
  long progress_until_ms = 0;
  // What the page's first step says: the size of the drawing it keeps.
  const char* first_step = "null";
};

class QuitKeepsTheDrawing : public LifecycleTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitKeepsTheDrawing, TheOverlayPageKeepsItsDrawingBeforeTheLoopEndsWithinTheLimit) {
  const QuitCase& c = GetParam();
  std::optional<int> ended_early;
  long ended_at = -1;
  then = [&](shell::App& running) {
    const auto before = fake.clock.now();
    auto* overlay = fake.host.window_by_label("overlay");
    ASSERT_NE(overlay, nullptr);
    const platform::WindowId id = overlay->id;
    fake.host.drive_ipc(id, nlohmann::json{{"id", 1}, {"cmd", "plugin:event|listen"},
                                           {"args", {{"event", "scorvel:quitting"}, {"target", {{"kind", "Any"}}}}}}
                                .dump());
    fake.host.drive_ipc(id, nlohmann::json{{"id", 3}, {"cmd", "plugin:event|emit"},
                                           {"args", {{"event", c.reported}, {"payload", nlohmann::json::parse(c.payload)}}}}
                                .dump());
    if (c.drawing_mode) ::scorvel::overlay::enter_drawing_mode(running);
    fake.tray.choose("quit");
    fake.host.run_pending();
    bool told = false;
    for (const auto& script : fake.host.window(id)->scripts) {
      auto message = shell::delivered_message(script);
      told = told || (message && (*message)["event"] == "scorvel:quitting");
    }
    EXPECT_EQ(told, c.ends_after_ms > 0 || c.page_answers) << "told the page: " << told;
    // The loop still runs while the page saves.
    ended_early = fake.host.exit_code();
    long at = 0;
    const long progress_until = c.progress_until_ms ? c.progress_until_ms : c.page_answers ? c.ends_after_ms : 0;
    for (; c.progress_every_ms && at + c.progress_every_ms < progress_until; at += c.progress_every_ms) {
      fake.clock.advance(std::chrono::milliseconds(c.progress_every_ms));
      const auto payload = nlohmann::json::parse(at == 0 ? c.first_step : "null");
      fake.host.drive_ipc(id, nlohmann::json{{"id", 4}, {"cmd", "plugin:event|emit"},
                                             {"args", {{"event", "scorvel:keeping-drawing"}, {"payload", payload}}}}
                                  .dump());
      fake.host.run_pending();
      ASSERT_FALSE(fake.host.exit_code().has_value()) << "ended at " << at + c.progress_every_ms << " ms while moving";
    }
    if (c.ends_after_ms == 0 && !c.page_answers) {
      // Nothing to wait for; a loop still waiting ends at its bound, late.
      if (!fake.host.exit_code()) fake.clock.advance(std::chrono::milliseconds(1500 - 250));
    } else if (c.page_answers) {
      fake.clock.advance(std::chrono::milliseconds(c.ends_after_ms - at));
      fake.host.run_pending();
      fake.host.drive_ipc(id, nlohmann::json{{"id", 2}, {"cmd", "plugin:event|emit"},
                                             {"args", {{"event", "scorvel:drawing-kept"}, {"payload", nullptr}}}}
                                  .dump());
    } else {
      // Time passes as it does, the loop running what falls due.
      for (; at < c.ends_after_ms - 1; at += std::min(50L, c.ends_after_ms - 1 - at)) {
        fake.clock.advance(std::chrono::milliseconds(std::min(50L, c.ends_after_ms - 1 - at)));
        fake.host.run_pending();
      }
      EXPECT_FALSE(fake.host.exit_code().has_value()) << "ended before its bound";
      fake.clock.advance(std::chrono::milliseconds(1));
    }
    ended_at = std::chrono::duration_cast<std::chrono::milliseconds>(fake.clock.now() - before).count();
  };

  EXPECT_EQ(run_program(), 0);

  EXPECT_EQ(ended_early.has_value(), c.ends_after_ms == 0 && !c.page_answers);
  EXPECT_EQ(ended_at, c.ends_after_ms);
  EXPECT_EQ(contains(console_text(), "The overlay page did not keep its drawing within " +
                                         std::to_string(c.ends_after_ms) + "ms; quitting without it"),
            c.warns);
  EXPECT_EQ(contains(console_text(), "quitting without it"), c.warns) << console_text();
}

constexpr const char* kDrawn =
    R"({"currentTool":"pen","currentColor":"#f00","lineWidth":4,"whiteboardMode":false,"penetrationMode":false,"canUndo":true,"canRedo":false,"canClear":true})";
constexpr const char* kEmpty =
    R"({"currentTool":"pen","currentColor":"#f00","lineWidth":4,"whiteboardMode":false,"penetrationMode":false,"canUndo":false,"canRedo":false,"canClear":false})";

INSTANTIATE_TEST_SUITE_P(
    Quit, QuitKeepsTheDrawing,
    ::testing::Values(QuitCase{"answers", "overlay-state-sync", kDrawn, true, 0, false},
                      QuitCase{"silent", "overlay-state-sync", kDrawn, false, 1500 - 250, true},
                      QuitCase{"silent_after_a_restore", "scorvel:restore-snapshot", R"({"data":"[]","id":3})", false,
                               1500 - 250, true},
                      // Shown but never drawn on, or loaded and never shown: it ends at once.
                      QuitCase{"empty_page", "overlay-state-sync", kEmpty, false, 0, false},
                      QuitCase{"nothing_reported", "unrelated-event", "null", false, 0, false},
                      // A stroke let go just before the quit: the page's report has not come yet.
                      QuitCase{"drawing_before_its_report", "unrelated-event", "null", true, 0, false, true},
                      QuitCase{"drawing_and_silent", "unrelated-event", "null", false, 1500 - 250, true, true},
                      // A drawing of 10,000 strokes (10.3 MB) takes the page seconds to keep: each
                      // step it reports moves the quit on, and the loop ends once it is kept.
                      QuitCase{"drawing_of_10000_strokes", "overlay-state-sync", kDrawn, true, 4000, false, false, 400},
                      // One that stops moving ends a limit after its last step.
                      QuitCase{"moving_then_stalled", "overlay-state-sync", kDrawn, false, 1250 + 1500, true, false,
                               400, 1200},
                      // Its size told (10,000 strokes of 42 points), one step of a large drawing
                      // (the page sending it, the native side reading it) may last 3 s...
                      QuitCase{"large_drawing_between_two_steps", "overlay-state-sync", kDrawn, true, 3300, false, false,
                               300, 301, R"({"points":430000})"},
                      // ...but a stall longer than the allowance for that size still ends it.
                      QuitCase{"large_drawing_stalled", "overlay-state-sync", kDrawn, false, 1250 + 1500 + 4300, true,
                               false, 300, 301, R"({"points":430000})"},
                      // The program stopped (a debugger, a freezer) across the bound: on its way
                      // again the page still gets its time and keeps the drawing.
                      QuitCase{"stopped_across_the_bound", "overlay-state-sync", kDrawn, true, 60000, false}),
    [](const auto& row) { return std::string(row.param.name); });

// The watchdog spares a quit that moved on within the last limit (a large drawing being kept) and
// ends one that stood still for a whole limit, or that is still moving at the cap. It counts the
// time the program could run: a stretch the process spent stopped (a debugger, a freezer) is
// slept again, so a quit resumed after a stop still gets its whole limit.
TEST(QuitWatchdog, EndsTheProcessOnlyAfterALimitOfRunningTimeWithoutProgressOrAtTheCap) {
  const struct {
    const char* name;
    int moving_limits;  // limits during which the quit moves on
    long cap_ms;
    std::vector<long> sleeps;
    long allowance_ms = 0;  // the size of the drawing being kept, told during the first limit
    std::vector<long> stopped_ms = {};  // the process stopped this long during the sleep of each index
  } cases[] = {
      {"still", 0, 30000, {750}},
      {"moving for three limits", 3, 30000, {750, 750, 750, 750}},
      {"moving forever", 1000, 3000, {750, 750, 750, 750}},
      {"a large drawing", 1, 30000, {750, 750 + 4300}, 4300},
      {"a large drawing at the cap", 1000, 6000, {750, 750 + 4300, 200}, 4300},
      {"stopped for a minute in the middle of the wait", 0, 30000, {750, 750}, 0, {60000}},
      {"stopped twice while moving", 2, 30000, {750, 750, 750, 750, 750}, 0, {0, 5000, 0, 20000}},
      // A timer a busy machine wakes late still counts.
      {"woken late", 0, 30000, {750}, 0, {300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto allowance = std::make_shared<std::atomic<std::int64_t>>(0);
    int moving = c.moving_limits;
    std::vector<long> sleeps;
    std::vector<int> exits;
    std::chrono::steady_clock::time_point now{};
    ProcessHooks hooks;
    hooks.now = [&] { return now; };
    hooks.sleep = [&](std::chrono::milliseconds d) {
      const std::size_t i = sleeps.size();
      sleeps.push_back(d.count());
      now += d + std::chrono::milliseconds(i < c.stopped_ms.size() ? c.stopped_ms[i] : 0);
      // A stretch spent stopped moves nothing on.
      if (i < c.stopped_ms.size() && c.stopped_ms[i] > 300) return;
      if (moving-- > 0) progress->fetch_add(1);
      allowance->store(c.allowance_ms);
    };
    hooks.exit_process = [&](int code) { exits.push_back(code); };
    ::scorvel::testing::LogCapture capture;
    quit_watchdog(std::chrono::milliseconds(750), hooks, progress, std::chrono::milliseconds(c.cap_ms), allowance);
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_THAT(exits, ElementsAre(0));
    EXPECT_THAT(capture.messages(), ElementsAre("Quit did not finish within 750ms; forcing process exit"));
  }
}

TEST_F(LifecycleTest, TwoConsoleEventsArmTwoWatchdogsAndStillEndOnce) {
  // The second event comes while the first quit is still calling out (arming its watchdog): it
  // goes through, releasing the shortcuts and the cursor on the UI thread, without waiting for the
  // first to finish.
  auto o = options();
  std::future<void> second;
  bool second_done_inside_first = false;
  int arms = 0;
  o.process.start_thread = [&, arm = o.process.start_thread](std::string name, std::function<void()> body) {
    const bool armed = arm(std::move(name), std::move(body));
    if (arms++ == 0) {
      second = std::async(std::launch::async, [&] { fake.console_control.fire(platform::ConsoleEvent::Interrupt); });
      second_done_inside_first = second.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    return armed;
  };
  // As the console-control thread delivers them: not on the UI thread, which keeps running the
  // loop for the quits' releases.
  std::thread console_thread;
  then = [&](shell::App&) {
    console_thread = std::thread([&] { fake.console_control.fire(platform::ConsoleEvent::Interrupt); });
  };

  EXPECT_EQ(run_program(std::move(o)), 0);
  console_thread.join();
  second.wait();
  EXPECT_TRUE(second_done_inside_first);
  // Each quit released the shortcuts and the cursor, the second before the first went on.
  EXPECT_THAT(after_setup(lifecycle_steps()),
              ::testing::IsSupersetOf({"shortcuts unregistered", "cursor released"}));

  EXPECT_THAT(threads, ElementsAre("tindrelo-quit-watchdog", "tindrelo-quit-watchdog"));
  EXPECT_THAT(quit_requests(journal()),
              ElementsAre(nlohmann::json{{"reason", "console"}}, nlohmann::json{{"reason", "console"}}));
  EXPECT_FALSE(fake.tray.visible);
  EXPECT_EQ(fake.host.calls_off_ui_thread.load(), 0);

  for (auto& watchdog : held_threads) watchdog();
  EXPECT_THAT(sleeps, ElementsAre(750, 750));
}

TEST_F(LifecycleTest, AWatchdogThatCannotStartIsWarnedAndTheQuitGoesOn) {
  thread_failure = true;
  then = [&](shell::App&) { fake.tray.choose("quit"); };

  EXPECT_EQ(run_program(), 0);

  EXPECT_THAT(console_text(), HasSubstr("WARN scorvel_lib: Failed to arm quit watchdog; relying on the graceful exit"));
  EXPECT_THAT(quit_requests(journal()), ElementsAre(nlohmann::json{{"reason", "tray"}}));
}

TEST_F(LifecycleTest, TheParentWatchQuitsOnlyWhenTheDevelopmentRunnerEnds) {
  int waits = 0;
  auto parent = [&](std::string name) {
    return platform::ParentProcess{.id = 77, .name = std::move(name), .wait_for_exit = [&] { ++waits; }};
  };
  then = [&](shell::App& running) {
    // Started by anything else, or by a parent that cannot be opened: no watch.
    fake.system.parent.reset();
    watch_parent(running);
    for (const char* other : {"bash", "dev-runner2", "runner", ""}) {
      fake.system.parent = parent(other);
      watch_parent(running);
    }
    EXPECT_THAT(threads, IsEmpty());
    EXPECT_THAT(console_text(), Not(HasSubstr("development runner")));

    fake.system.parent = parent("Dev-Runner");
    watch_parent(running);
    ASSERT_THAT(threads, ElementsAre("parent-watch"));
    EXPECT_THAT(console_text(), HasSubstr("INFO scorvel_lib: Quitting when the development runner (process 77) ends"));
    EXPECT_THAT(quit_requests(journal()), IsEmpty());
    held_threads[0]();  // the runner ends
  };

  EXPECT_EQ(run_program(), 0);

  EXPECT_EQ(waits, 1);
  EXPECT_THAT(threads, ElementsAre("parent-watch", "tindrelo-quit-watchdog"));
  EXPECT_THAT(quit_requests(journal()), ElementsAre(nlohmann::json{{"reason", "console"}}));
}

TEST(TrayTextTest, MenuAndTooltipInBothLanguages) {
  auto texts = [](bool chinese) {
    std::vector<std::string> out;
    for (const auto& item : tray_menu_items(chinese)) out.push_back(item.separator() ? "---" : item.id + "=" + item.text);
    return out;
  };
  EXPECT_THAT(texts(false), ElementsAre("screenshot=Screenshot", "---", "settings=Settings", "help=Help",
                                        "about=About", "---", "quit=Quit"));
  EXPECT_THAT(texts(true), ElementsAre("screenshot=截图", "---", "settings=设置", "help=使用帮助", "about=关于",
                                       "---", "quit=退出"));
  EXPECT_EQ(tray_tooltip(false), "Scorvel - Screen annotation");
  EXPECT_EQ(tray_tooltip(true), "Pemberlo Scorvel - 屏幕标注工具");
  for (bool chinese : {false, true})
    for (const auto& item : tray_menu_items(chinese)) EXPECT_TRUE(item.enabled);
}

TEST_F(LifecycleTest, TrayMenuItemsReachTheirActions) {
  // What each item left behind: a capture started, or the settings window opened on its page.
  struct Case {
    std::string id;
    bool capture_started;
    std::optional<std::string> settings_page;
  };
  const std::vector<Case> cases = {
      {"screenshot", true, std::nullopt},
      {"settings", false, "index.html#settings"},
      {"help", false, "index.html#settings/help"},
      {"about", false, "index.html#settings/about"},
      {"Quit", false, std::nullopt},
      {"", false, std::nullopt},
      {"exit", false, std::nullopt},
  };
  std::string failure_line;
  bool failed_capture_started = true;
  then = [&](shell::App& running) {
    auto& capture = running.state<capture::CaptureState>();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id);
      fake.tray.choose(c.id);
      tasks->run_all();
      fake.host.run_pending();
      const auto started = capture.active_generation();
      EXPECT_EQ(started.has_value(), c.capture_started);
      if (started) capture::end_capture(running, *started, true);
      auto* settings = fake.host.window_by_label("settings");
      ASSERT_EQ(settings != nullptr, c.settings_page.has_value());
      if (settings) {
        EXPECT_TRUE(settings->options.url.ends_with(*c.settings_page)) << settings->options.url;
        fake.host.drive_close_request(settings->id);
      }
      tasks->run_all();
      fake.host.run_pending();
    }
    // No monitor under the pointer: the screenshot fails, said in the log, and nothing starts.
    fake.desktop.monitor_list.clear();
    ::scorvel::testing::LogCapture log;
    fake.tray.choose("screenshot");
    for (const auto& line : log.lines())
      if (line.level == log::Level::Warn && line.message.starts_with("Screenshot failed")) failure_line = line.message;
    failed_capture_started = capture.active();
    fake.tray.choose("quit");
  };

  EXPECT_EQ(run_program(), 0);

  EXPECT_EQ(failure_line, "Screenshot failed: No monitor under cursor: Not found monitor");
  EXPECT_FALSE(failed_capture_started);
}

TEST_F(LifecycleTest, OnlyALeftButtonReleaseOnTheIconTogglesDrawing) {
  using platform::TrayButtonState;
  using platform::TrayIconEvent;
  using platform::TrayMouseButton;
  std::vector<state::OverlayMode> modes;
  then = [&](shell::App& running) {
    auto mode = [&] { return *lock_or_recover(running.state<state::AppState>().overlay_mode); };
    for (const TrayIconEvent& ignored : std::vector<TrayIconEvent>{
             {TrayIconEvent::Kind::Click, TrayMouseButton::Left, TrayButtonState::Down},
             {TrayIconEvent::Kind::Click, TrayMouseButton::Right, TrayButtonState::Up},
             {TrayIconEvent::Kind::Click, TrayMouseButton::Middle, TrayButtonState::Up},
             {TrayIconEvent::Kind::DoubleClick, TrayMouseButton::Left, TrayButtonState::Up},
             {TrayIconEvent::Kind::Enter}, {TrayIconEvent::Kind::Move}, {TrayIconEvent::Kind::Leave}}) {
      fake.tray.fire(ignored);
    }
    modes.push_back(mode());
    fake.tray.click();  // press, release
    modes.push_back(mode());
    fake.tray.choose("quit");
  };

  EXPECT_EQ(run_program(), 0);

  EXPECT_THAT(modes, ElementsAre(state::OverlayMode::Hidden, state::OverlayMode::Drawing));
  auto events = journal();
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0]["category"], "session");
  EXPECT_EQ(events[0]["message"], "toggle drawing requested");
  EXPECT_EQ(events[0]["detail"], nlohmann::json({{"reason", "tray"}}));
  EXPECT_EQ(events.size(), 2u);  // then the quit
}

TEST_F(LifecycleTest, ALanguageChangeRebuildsTheTrayAndReportsItsFailure) {
  fake.system.environment["LANG"] = "zh_CN.UTF-8";
  std::vector<std::pair<bool, shell::Json>> replies;
  then = [&](shell::App& running) {
    auto save_locale = [&](std::string locale) {
      running.dispatch({.name = "save_locale",
                        .args = {{"locale", locale}},
                        .window_label = "settings",
                        .reply = shell::Reply::to([&](bool ok, const shell::Json& value) {
                          replies.emplace_back(ok, value);
                        })},
                       true);
    };
    EXPECT_EQ(fake.tray.tooltip, "Pemberlo Scorvel - 屏幕标注工具");
    save_locale("en");
    EXPECT_EQ(fake.tray.tooltip, "Scorvel - Screen annotation");
    EXPECT_EQ(fake.tray.menu.front().text, "Screenshot");
    fake.tray.menu_failure = "menu refused";
    save_locale("zh-CN");
    EXPECT_EQ(fake.tray.menu.front().text, "Screenshot");  // the old menu stays
    running.exit(0);
  };

  EXPECT_EQ(run_program(), 0);

  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].first);
  EXPECT_FALSE(replies[1].first);
  EXPECT_EQ(replies[1].second, "menu refused");
}

}  // namespace
}  // namespace scorvel::lib::testing
