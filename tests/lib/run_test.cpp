/*
 * Runs the whole program start against fake platform services and checks what it leaves behind,
 * from a normal run to starts that are cut short. Each test prepares the fakes or the options
 * first, then calls `run_program`, and where the start gets as far as a running loop the `then`
 * hook acts inside it and ends it with `running.exit(0)`. What happened is read back afterwards
 * from records shared through the fixture: `trace` for start steps, `errors` for fatal text, and
 * the lifecycle steps, console text and journal for the rest.
 */
#include <gmock/gmock.h>

#include <cerrno>
#include <system_error>

#include "capture/capture_state.h"
#include "lifecycle_fixture.h"
#include "pin/pin_manager.h"
#include "single_instance/single_instance.h"
#include "state/app_state.h"
#include "support/process_cells.h"

namespace scorvel::lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(LifecycleTest, RunAssemblesInOrderAndTheSetupHookTakesTheProgramToIdle) {
  // Pin images a previous run left behind go at the start; other files stay.
  auto images = platform::temp_image_folder(fake.system);
  ASSERT_TRUE(images.has_value());
  // Both files are PNGs in the same folder, so the clean-up has to go by the file's name; one that
  // went by extension would also take `notes.png`.
  write_file(*images / "pin-7.png", "stale");
  write_file(*images / "notes.png", "not a pin's");
  bool states_managed = false;
  std::optional<bool> overlay_visible;
  then = [&](shell::App& running) {
    // Looked up inside the hook because the running application is only at hand there; the results
    // are asserted after the run.
    states_managed = running.try_state<state::AppState>() && running.try_state<capture::CaptureState>() &&
                     running.try_state<pin::PinManager>();
    // A failed visibility query counts as visible, so it fails the later check for false instead
    // of passing as a hidden window.
    overlay_visible = running.get_window("overlay")->is_visible().value_or(true);
    running.exit(0);
  };

  EXPECT_EQ(run_program(), 0);

  // The modules' set-up in order, the overlay window already there for its steps.
  EXPECT_THAT(lifecycle_steps(), ElementsAre("overlay created", "overlay tool window", "overlay fitted",
                                             "shortcuts registered", "watch_parent",
                                             // the exit: requested, then ended
                                             "cursor released", "shortcuts unregistered", "cursor released"));
  EXPECT_FALSE(fs::exists(*images / "pin-7.png"));
  EXPECT_TRUE(fs::exists(*images / "notes.png"));
  EXPECT_TRUE(states_managed);
  EXPECT_EQ(overlay_visible, false);
  EXPECT_THAT(errors, IsEmpty());

  // The single-instance guard took the instance mutex while the application was built and gave it
  // back at the exit.
  EXPECT_THAT(fake.instance_namespace.calls, ::testing::Contains("create_instance_mutex com.vumo.scorvel-sim"));
  // Owner 0 means no process holds the mutex. It proves a release only together with the check
  // above that the mutex was created.
  EXPECT_EQ(fake.instance_namespace.mutexes["com.vumo.scorvel-sim"].owner, 0u);
  // The image scheme is registered; nothing serves it yet.
  auto image = fake.host.drive_scheme_request("tindrelo", {.uri = "tindrelo://localhost/pin-1.png"});
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->status, 404);
  // Idle: the tray with its menu, the start-up entry (autoStart is on by default), the console
  // handler, a log line for the start and no configuration written.
  EXPECT_TRUE(fake.tray.created);
  // Separators count as items: screenshot, separator, settings, help, about, separator, quit make
  // 7.
  EXPECT_EQ(fake.tray.menu.size(), 7u);
  EXPECT_EQ(fake.autostart.enabled, true);
  EXPECT_EQ(fake.console_control.installs, 1);
  EXPECT_FALSE(fs::exists(config_dir() / "config.json"));
  const std::string out = console_text();
  EXPECT_THAT(out, HasSubstr("Diagnostic log directory: " + log_dir().string()));
  EXPECT_THAT(out, HasSubstr("Starting Scorvel\n"));
  EXPECT_THAT(out, HasSubstr("No config file found, using defaults"));
  // `find` gives `npos`, the largest value, for missing text, so this comparison would pass
  // without the start line; the substring checks above rule that out.
  EXPECT_LT(out.find("Diagnostic log directory"), out.find("Starting Scorvel"));
}

TEST_F(LifecycleTest, ALogFolderThatCannotBeMadeStopsTheStartWithItsTextAnd101) {
  // A regular file stands where a parent folder is needed, so making `blocker/local` fails with
  // ENOTDIR.
  write_file(root / "blocker", "a file where a folder is needed");
  fake.system.folders[platform::KnownFolder::LocalAppData] = root / "blocker" / "local";

  EXPECT_EQ(run_program(), kFatalExitCode);

  // Built from the same error code the failed folder creation yields, so the test does not depend
  // on the system's wording.
  const std::string cause = IoError::from_code(std::error_code(ENOTDIR, std::generic_category())).message();
  EXPECT_THAT(errors, ElementsAre("Failed to setup app: " + cause));
  // A step is traced before it is tried, so the last entry names the one that failed.
  EXPECT_EQ(trace.back(), "resolve log dir");
  EXPECT_FALSE(fake.tray.created);
  EXPECT_THAT(console_text(), IsEmpty());
  // The manifest's overlay window was made before the set-up; no module's step ran.
  EXPECT_THAT(lifecycle_steps(), ElementsAre("overlay created"));
}

TEST_F(LifecycleTest, FatalSetUpStopsKeepTheirOwnTexts) {
  struct Case {
    std::string name;
    std::function<void(RunOptions&, platform::fake::FakePlatform&)> arrange;
    std::string error;
    std::string last_step;
  };
  // The texts differ by where the start stops: a tray failure comes out of the set-up and gets the
  // "Failed to setup app" prefix, a manifest failure gets its own, and a logging failure is
  // reported as it is.
  const std::vector<Case> cases = {
      {"logging", [](RunOptions& o, auto&) {
         o.init_logging = [](const diagnostics::LogSetupOptions&)
             -> std::expected<std::shared_ptr<diagnostics::LogWriterGuard>, AppError> {
           return std::unexpected(AppError::other("failed to set global default subscriber"));
         };
       },
       "failed to set global default subscriber", "init logging"},
      {"tray", [](RunOptions&, auto& p) { p.tray.create_failure = "no notification area"; },
       "Failed to setup app: no notification area", "tray icon"},
      {"manifest", [](RunOptions& o, auto&) {
         o.build_manifest = [](const manifest::EmbeddedAssetTable&) -> std::expected<manifest::AppManifest, std::string> {
           return std::unexpected(std::string("bad table"));
         };
       },
       "the application manifest failed during its creation: bad table", "manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts the program again in this one process, so state kept process-wide and the
    // records of the previous case are dropped first.
    reset_process_state();
    errors.clear();
    trace.clear();
    platform::fake::FakePlatform fresh;
    configure(fresh);
    auto o = options();
    o.platform = fresh.view();
    // Arranged last, so that a case's replacement hook overrides the defaults from `options()`.
    c.arrange(o, fresh);

    EXPECT_EQ(run_program(std::move(o)), kFatalExitCode);

    EXPECT_THAT(errors, ElementsAre(c.error));
    EXPECT_EQ(trace.back(), c.last_step);
    EXPECT_FALSE(fresh.tray.created);
  }
}

TEST_F(LifecycleTest, ASecondLaunchHandsOverAndEndsBeforeItsSetUp) {
  // The second launch: a process of its own on the same session's objects.
  platform::fake::FakePlatform second;
  configure(second, 5151);  // same user, same program
  // Sharing the first launch's namespace is what lets the second find the instance mutex already
  // held.
  platform::fake::FakeInstanceChannel second_channel{fake.instance_namespace, 5151};
  fake.instance_namespace.processes[5151] = {.image = fake.system.executable};
  // The second launch runs inside the first one's hook, so the first loop cannot turn by itself.
  // The pump runs its pending work meanwhile, letting it answer the hand-over.
  fake.instance_namespace.pump = [this] { fake.host.run_pending(); };

  std::vector<std::string> second_trace, second_errors;
  std::optional<int> second_code;
  std::optional<bool> drawing_after_hand_over;
  then = [&](shell::App& running) {
    auto o = options();
    o.platform = second.view();
    // Set after the platform view is assigned, which would otherwise overwrite it.
    o.platform.instance_channel = &second_channel;
    o.arguments = {"scorvel", "--from-test"};
    // Separate records keep the second launch's steps and errors out of those of the first, which
    // is still running.
    o.trace = [&](std::string_view step) { second_trace.emplace_back(step); };
    o.error_output = [&](std::string_view text) { second_errors.emplace_back(text); };
    second_code = run(std::move(o));
    drawing_after_hand_over =
        *lock_or_recover(running.state<state::AppState>().overlay_mode) == state::OverlayMode::Drawing;
    running.exit(0);
  };

  EXPECT_EQ(run_program(), 0);

  EXPECT_EQ(second_code, 0);
  EXPECT_EQ(second_trace.back(), "build");
  EXPECT_FALSE(second.tray.created);
  EXPECT_EQ(second.host.live_windows(), 0u);
  EXPECT_THAT(second_errors, IsEmpty());
  // The first one answered: shortcuts again, a journal note, drawing toggled on.
  const auto steps = lifecycle_steps();
  auto after = std::find(steps.begin(), steps.end(), "watch_parent");
  // `watch_parent` plus the three steps after it make 4. This guards the range read next, and also
  // fails when `watch_parent` is absent, as the distance is then 0.
  ASSERT_GE(steps.end() - after, 4);
  EXPECT_THAT(std::vector<std::string>(after + 1, after + 4),
              ElementsAre("shortcuts registered", "overlay fitted", "overlay shown"));
  EXPECT_EQ(drawing_after_hand_over, true);
  auto events = journal();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["message"], "toggle drawing requested");
  EXPECT_EQ(events[0]["category"], "session");
  EXPECT_EQ(events[0]["detail"], nlohmann::json({{"reason", "second-instance"}}));
}

TEST_F(LifecycleTest, AGuardThatCannotTakeOverEndsTheLaunchWithCode1) {
  // Another program holds the instance mutex and serves no hand-over endpoint.
  fake.instance_namespace.mutexes["com.vumo.scorvel-sim"] = {.owner = 999, .handles = 1};

  EXPECT_EQ(run_program(), 1);

  EXPECT_EQ(trace.back(), "build");
  EXPECT_FALSE(fake.tray.created);
  // Its lines never reach a log: they are written out with the fatal stream.
  EXPECT_THAT(errors, ::testing::Contains(HasSubstr("single-instance: could not acquire mutex after takeover attempt")));
}

TEST_F(LifecycleTest, WhatTheGuardSaidBeforeLoggingReachesTheLogOnceItStarts) {
  // Losing the acknowledgement event is not fatal: the run still ends with 0, and the code 5 given
  // here reappears in the logged line.
  fake.instance_namespace.create_ack_failure = platform::ChannelError{5, "Access is denied."};
  then = [](shell::App& running) { running.exit(0); };

  EXPECT_EQ(run_program(), 0);

  const std::string out = console_text();
  const auto line = out.find("single-instance: CreateEventW(ACK) failed (5)");
  ASSERT_NE(line, std::string::npos) << out;
  EXPECT_LT(out.find("Diagnostic log directory"), line);
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(LifecycleTest, PortableStartKeepsItsDataBesideTheProgram) {
  ::scorvel::testing::set_portable_root(root / "app");
  // The marker file's presence beside the program is enough to select portable mode; it is written
  // empty.
  write_file(root / "app" / "tindrelo.portable", "");
  then = [](shell::App& running) { running.exit(0); };

  EXPECT_EQ(run_program(), 0);

  EXPECT_TRUE(fs::is_directory(root / "app" / "data" / "webview"));
  EXPECT_EQ(fake.host.data_directory, root / "app" / "data" / "webview");
  EXPECT_TRUE(fs::exists(root / "app" / "data" / "logs"));
  const std::string out = console_text();
  EXPECT_THAT(out, HasSubstr("Starting Scorvel (portable mode)"));
  EXPECT_THAT(out, HasSubstr("Portable mode: skipping autostart sync"));
  // A normal start turns this entry on by default, so finding it off shows that the sync was
  // really skipped.
  EXPECT_FALSE(fake.autostart.enabled);
}

}  // namespace
}  // namespace scorvel::lib::testing
