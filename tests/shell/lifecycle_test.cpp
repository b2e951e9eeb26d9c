/*
 * Takes the application shell through its whole life on the fake platform: plugin and setup order,
 * exit and restart, managed state, calls onto the UI thread, timers, background jobs, leases and
 * windows. The test thread doubles as the UI thread, so a test queues work and then either enters
 * the loop with run or drains the queue with run_pending. Where a second thread is used, its plain
 * results are read only after the join; what must be seen earlier goes through an atomic or a
 * promise. Resetting app stands for quitting, and several tests check what still runs, fails or is
 * refused from then on.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

#include "shell_fixture.h"
#include "support/log_capture.h"

namespace scorvel::shell::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// The log is captured by reference and must stay alive until the last hook has run. The name is
// copied into both callbacks, because the parameter is gone by the time they are called.
Plugin recording_plugin(std::string name, std::vector<std::string>& log) {
  Plugin plugin;
  plugin.name = name;
  plugin.setup = [name, &log](App&) -> std::expected<void, std::string> {
    log.push_back("setup " + name);
    return {};
  };
  plugin.on_exit = [name, &log](App&) { log.push_back("exit " + name); };
  return plugin;
}

// Dereferences exit_code for the two exit kinds, so both must carry one. A code of 7 reads "exit
// requested 7" and then "exit 7".
std::string run_event_name(const RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::Ready: return "ready";
    case RunEventKind::ExitRequested: return "exit requested " + std::to_string(*event.exit_code);
    case RunEventKind::Exit: return "exit " + std::to_string(*event.exit_code);
  }
  return "?";
}

TEST_F(ShellTest, PluginsSetUpInOrderWindowsComeBeforeTheSetupHookAndExitHooksRunLast) {
  std::vector<std::string> log;
  builder.plugin(recording_plugin("single-instance", log))
      .plugin(recording_plugin("autostart", log))
      .plugin(recording_plugin("process", log))
      .setup([&](App& a) -> std::expected<void, std::string> {
        // A window listed in the build exists before the hook runs, while one marked create =
        // false cannot be found.
        auto overlay = a.get_window("overlay");
        EXPECT_TRUE(overlay.has_value());
        EXPECT_FALSE(a.get_window("later").has_value());
        // Compares the whole result with false, which passes only if the call succeeded and
        // answered false. Testing the result for truth would ask whether the call worked, not
        // whether the window shows.
        EXPECT_EQ(overlay->is_visible(), false);
        log.push_back("setup hook");
        // Asked for before the loop has reported ready. The request is kept, and the log below
        // shows ready first, then the exit with its code.
        a.exit(7);
        return {};
      });
  build({{.label = "overlay", .transparent = true, .decorations = false, .visible = false},
         {.label = "later", .create = false}});
  // The plugins are set up during build, but the setup hook is not: it waits for run.
  EXPECT_THAT(log, ElementsAre("setup single-instance", "setup autostart", "setup process"));

  auto code = app->run([&](App&, const RunEvent& event) { log.push_back(run_event_name(event)); });

  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 7);
  // The exit hooks come after the Exit event and go in the order the plugins were added, not in
  // reverse.
  EXPECT_THAT(log, ElementsAre("setup single-instance", "setup autostart", "setup process", "setup hook",
                               "ready", "exit requested 7", "exit 7", "exit single-instance", "exit autostart",
                               "exit process"));
  auto* overlay = host().window_by_label("overlay");
  ASSERT_NE(overlay, nullptr);
  // The definition above names no url, so this is the page a window gets by default.
  EXPECT_EQ(overlay->options.url, "scorvel://localhost/index.html");
  EXPECT_TRUE(overlay->options.transparent);
}

TEST_F(ShellTest, AFailingPluginFailsTheBuildAndAFailingSetupHookStopsTheLoop) {
  {
    // A separate builder, so that this failure leaves the fixture's own builder and app unused for
    // the second half.
    Builder failing(fake.view());
    Plugin broken{.name = "updater"};
    broken.setup = [](App&) -> std::expected<void, std::string> { return std::unexpected("no key"); };
    failing.plugin(broken);
    auto built = failing.build();
    ASSERT_FALSE(built.has_value());
    // The message joins the plugin's name to the reason its setup returned, so a caller can tell
    // which plugin stopped the build.
    EXPECT_EQ(built.error(), "plugin updater failed to initialize: no key");
  }
  std::vector<std::string> log;
  bool ready = false;
  builder.plugin(recording_plugin("single-instance", log)).setup([](App&) -> std::expected<void, std::string> {
    return std::unexpected("IO error: denied");
  });
  // This build succeeds although the hook is bound to fail. The hook first runs inside run, so its
  // error comes back from there, with a prefix added.
  build();
  // The |= keeps a true once it is set; a plain assignment would be overwritten by the next event.
  auto code = app->run([&](App&, const RunEvent& event) { ready |= event.kind == RunEventKind::Ready; });
  ASSERT_FALSE(code.has_value());
  EXPECT_EQ(code.error(), "Failed to setup app: IO error: denied");
  EXPECT_FALSE(ready);
  // The single-instance guard still lets go of its objects.
  EXPECT_THAT(log, ElementsAre("setup single-instance", "exit single-instance"));
}

// exit(1) raises ExitRequested, the callback vetoes it, and the loop lives on to handle the
// restart. The restart raises no such event, so it cannot be vetoed: run returns 0 rather than 1,
// and the host records one relaunch.
TEST_F(ShellTest, AnExitRequestCanBePreventedAndRestartRelaunchesAfterTheExitHooks) {
  int requests = 0;
  std::vector<std::string> log;
  builder.plugin(recording_plugin("single-instance", log)).setup([](App& a) -> std::expected<void, std::string> {
    a.exit(1);  // prevented below
    a.restart();
    return {};
  });
  build();
  auto code = app->run([&](App&, const RunEvent& event) {
    if (event.kind == RunEventKind::ExitRequested) {
      ++requests;
      event.prevent_exit();
    }
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(requests, 1);  // a restart does not ask
  EXPECT_EQ(host().relaunches, 1);
  EXPECT_THAT(log, ElementsAre("setup single-instance", "exit single-instance"));
}

// Two unrelated types, because managed state is found by its type alone. Counter is handed over
// before the build and Other after it.
struct Counter {
  int value = 0;
};
struct Other {
  std::string name;
};

TEST_F(ShellTest, ManagedStateHoldsOneObjectPerType) {
  EXPECT_TRUE(builder.manage_new<Counter>(Counter{1}));
  // The second object of a type is refused and the first is kept, so the value read below is 1 and
  // not 2.
  EXPECT_FALSE(builder.manage_new<Counter>(Counter{2}));
  build();
  EXPECT_EQ(app->state<Counter>().value, 1);
  // A type that nobody has handed over yet gives null here.
  EXPECT_EQ(app->try_state<Other>(), nullptr);
  // State can still be added after the build, under the same rule: "late" stays and "again" is
  // turned away.
  EXPECT_TRUE(app->manage(std::make_unique<Other>(Other{"late"})));
  EXPECT_FALSE(app->manage(std::make_unique<Other>(Other{"again"})));
  EXPECT_EQ(app->state<Other>().name, "late");
  // The same object for every caller, from any thread.
  Counter* seen = nullptr;
  // The join orders the write to seen before the read below, so a plain pointer is enough.
  std::thread([&] { seen = &app->state<Counter>(); }).join();
  EXPECT_EQ(seen, &app->state<Counter>());
}

TEST_F(ShellTest, RunOnUiAndWaitRunsInlineOnTheUiThreadAndFailsOnceTheLoopHasEnded) {
  build();
  // On the UI thread: inline, no loop needed (a wait here would never end).
  auto inline_result = app->run_on_ui_and_wait([] { return 42; });
  ASSERT_TRUE(inline_result.has_value());
  EXPECT_EQ(*inline_result, 42);
  // Nothing was posted to the host, which shows that the closure ran inside the call and not by
  // way of the queue.
  EXPECT_EQ(host().queued(), 0u);

  // Asking for the exit beforehand lets run return by itself, which leaves a loop that has ended.
  app->exit(0);
  ASSERT_TRUE(app->run().has_value());
  std::expected<int, std::string> late;
  // From another thread the call cannot run inline and needs the loop. As that has ended, the call
  // must return an error; waiting would hang the join.
  std::thread([&] { late = app->run_on_ui_and_wait([] { return 1; }); }).join();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "the event loop is not running");
}

TEST_F(ShellTest, ACallerWaitingForTheUiThreadGivesUpWhenTheApplicationGoesAndItsTaskNeverRuns) {
  build();
  bool ran = false;
  std::expected<void, std::string> waited;
  // The worker blocks inside the call, since nothing drains the queue.
  std::thread worker([&] { waited = app->run_on_ui_and_wait([&] { ran = true; }); });
  while (host().queued() == 0) std::this_thread::yield();  // the call reached the loop
  // This is what wakes the worker. If it did not, the join would never return.
  app.reset();  // the loop never ran
  worker.join();
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), "the event loop is not running");
  // Drains whatever is still queued, to show that the abandoned task is skipped. Its caller has
  // already been told that it failed, so running it now would contradict that answer.
  host().run_pending();
  EXPECT_FALSE(ran);
}

TEST_F(ShellTest, TimersPostToTheUiThreadCanBeCancelledAndFindNothingOnceTheApplicationIsGone) {
  build();
  std::vector<std::string> ran;
  app->run_on_ui_after(50ms, [&](App&) { ran.push_back("kept"); });
  const auto cancelled = app->run_on_ui_after(50ms, [&](App&) { ran.push_back("cancelled"); });
  EXPECT_TRUE(app->cancel_timer(cancelled));
  // The clock is a fake, so time moves only here. A timer that falls due merely posts its
  // callback; run_pending then calls it on this thread.
  fake.clock.advance(50ms);
  host().run_pending();
  EXPECT_THAT(ran, ElementsAre("kept"));

  // Set but not yet due when the application goes. Advancing the full 10 ms afterwards makes it
  // due, yet its callback takes an App& and there is none left to pass, so it must not be called.
  app->run_on_ui_after(10ms, [&](App&) { ran.push_back("late"); });
  app.reset();
  fake.clock.advance(10ms);
  host().run_pending();
  EXPECT_THAT(ran, ElementsAre("kept"));
}

// A job still queued when the application goes runs while it is whole: its lease is granted, it
// reaches the runtime (which takes blocking work until the tasks are done) and the managed state,
// and nothing else is taken afterwards.
TEST_F(ShellTest, JobsQueuedAtQuitRunAgainstAWholeApplicationAndLaterWorkIsRefused) {
  // With a single task thread, the first job below keeps the second one queued until release is
  // set. With more threads the second job could start before the application goes, and the test
  // would miss its case. The pointer kept here lets the pool be asked again after the application
  // is gone.
  std::shared_ptr<TaskRuntime> pool = make_thread_pool_runtime(1, 1);
  builder.task_runtime(pool);
  builder.manage_new<Counter>(Counter{7});
  build();
  App* raw = app.get();
  std::promise<void> release;
  auto released = release.get_future().share();
  // Each path of the job sets this once, with the result or with the reason it failed, so a
  // refusal shows up as an error and not as a wait without end.
  std::promise<std::expected<int, std::string>> queued;
  raw->tasks().spawn([released] { released.wait(); });  // holds the one task thread
  // The job carries a handle and asks for its lease only when it runs, which is after the quit has
  // begun.
  raw->tasks().spawn([&queued, handle = raw->handle()] {
    auto lease = handle.lease();
    if (!lease) return queued.set_value(std::unexpected(std::string("lease lapsed")));
    const int seven = lease->state<Counter>().value;
    // Managed state gives 7 on the task thread and the blocking job takes off 2. The 5 expected
    // below therefore needs both steps to work.
    if (!lease->tasks().spawn_blocking([&queued, seven] { queued.set_value(seven - 2); }))
      queued.set_value(std::unexpected(std::string(kDropped)));
  });
  // app.reset() holds the test thread until the jobs are done, so the release has to come from
  // elsewhere. The pause lets the reset begin while the second job is still waiting.
  std::thread releaser([&] {
    std::this_thread::sleep_for(30ms);
    release.set_value();
  });
  app.reset();
  releaser.join();
  EXPECT_EQ(queued.get_future().get(), 5);
  EXPECT_FALSE(pool->spawn([] {}));
}

TEST_F(ShellTest, TheApplicationGoesOnlyOnceTheLeasesOutAreGivenBackAndLeasesLapseThen) {
  build();
  const AppHandle handle = app->handle();
  std::promise<void> leased, release;
  std::atomic<bool> given_back{false}, gone{false};
  std::thread holder([&] {
    auto lease = handle.lease();
    EXPECT_TRUE(lease);
    leased.set_value();
    release.get_future().wait();
    // Set while the lease is still held: the lease itself goes when the lambda returns.
    given_back = true;
  });
  leased.get_future().wait();
  // The reset blocks as long as the lease is out, so it gets its own thread and this one stays
  // free to release the holder.
  std::thread going([&] {
    app.reset();
    gone = true;
  });
  // Time for the reset to begin, and to finish if it wrongly ignored the lease. The check for a
  // new lease below also relies on the reset having begun.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(gone);
  // Meanwhile nobody gets a new lease.
  EXPECT_FALSE(handle.lease());
  release.set_value();
  holder.join();
  going.join();
  EXPECT_TRUE(given_back);
  EXPECT_FALSE(handle.lease());
}

// Callers often drop a failed window request and go on: each failure leaves one debug line.
TEST_F(ShellTest, AFailedWindowRequestIsLoggedAtDebugOnce) {
  build();
  open("toolbar", {.visible = false});
  // Created after the build and the open, so that only the two calls below can add lines. The
  // second call succeeds and must add none.
  scorvel::testing::LogCapture log;
  (void)Window(*app, "nope").show();
  (void)app->get_window("toolbar")->show_inactive();
  EXPECT_THAT(log.messages(), ElementsAre("Window nope: show failed: window not found"));
  EXPECT_EQ(log.lines().at(0).level, log::Level::Debug);
}

TEST_F(ShellTest, WindowOperationsFromAWorkerThreadRunOnTheUiThread) {
  build();
  auto id = open("toolbar", {.visible = false});
  // The worker collects its failures here, and the test thread reports them once the worker is
  // joined.
  std::vector<std::string> failures;
  // The worker may call in before run has started; its requests then wait in the queue until the
  // loop takes them.
  std::thread worker([&] {
    auto toolbar = app->get_window("toolbar");
    if (!toolbar) {
      failures.push_back("no toolbar");
    } else {
      if (!toolbar->set_position({-1920, 40})) failures.push_back("set_position");
      if (!toolbar->set_size({300, 60})) failures.push_back("set_size");
      if (!toolbar->show_inactive()) failures.push_back("show_inactive");
      if (!toolbar->set_ignore_cursor_events(true)) failures.push_back("ignore");
      auto position = toolbar->outer_position();
      if (!position || *position != platform::PhysicalPoint{-1920, 40}) failures.push_back("outer_position");
      auto visible = toolbar->is_visible();
      if (!visible || !*visible) failures.push_back("is_visible");
      auto pin = app->create_window({.label = "pin-1", .visible = false});
      if (!pin) failures.push_back(pin.error());
      auto gone = app->get_window("nope");
      if (gone) failures.push_back("found a window that does not exist");
      auto missing = Window(*app, "nope").show();
      if (missing || missing.error() != "window not found") failures.push_back("missing window");
    }
    // Has to come last: the calls above need a live loop to answer them, and this one ends it.
    app->exit(0);
  });
  ASSERT_TRUE(app->run().has_value());
  worker.join();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  // Counts the host calls made off the UI thread. Zero means that the worker's requests were
  // carried over to the loop.
  EXPECT_EQ(host().calls_off_ui_thread, 0);
  auto* w = host().window(id);
  EXPECT_EQ(w->position, (platform::PhysicalPoint{-1920, 40}));
  EXPECT_EQ(w->size, (platform::PhysicalSize{300, 60}));
  EXPECT_TRUE(w->visible);
  // show_inactive makes the window visible without giving it activation.
  EXPECT_EQ(w->activations, 0);
  EXPECT_TRUE(w->ignore_cursor_events);
  EXPECT_NE(host().window_by_label("pin-1"), nullptr);
}

TEST_F(ShellTest, WindowLabelsAreUniqueAndLimitedToTheirCharacterSet) {
  build();
  open("overlay");
  auto again = app->create_window({.label = "overlay"});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "a window with label `overlay` already exists");
  // Refused are the empty label, a blank, a quote and letters outside ASCII. "pin-12" below shows
  // that small letters, digits and a hyphen pass.
  for (std::string bad : {"", "has space", "quote\"", "ünï"}) {
    EXPECT_FALSE(app->create_window({.label = bad}).has_value()) << bad;
  }
  EXPECT_TRUE(app->create_window({.label = "pin-12"}).has_value());
  // Only "overlay" and "pin-12" count, so the refused requests left no window behind.
  EXPECT_EQ(host().live_windows(), 2u);
}

}  // namespace
}  // namespace scorvel::shell::testing
