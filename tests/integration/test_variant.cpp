// What the test variant of the program (scorvel-test) adds to it. With SCORVEL_TEST_HANG_LOOP=1
// the event loop hangs once the set-up is done, so that the quit watchdog can be seen at work.
// SCORVEL_TEST_QUIT_LIMIT_MS gives a console quit that long before the watchdog forces the exit:
// a loaded machine may take longer than the product's limit to quit in order, and a test that
// checks the order must not turn that into a failure.
// SCORVEL_TEST_UPDATE_ENDPOINT, _CA and _PUBKEY point the updater at a loopback server; with
// SCORVEL_TEST_UPDATE_NOW=1 the program checks, installs and restarts once it is ready, as the
// about tab's "Install and restart" would.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <functional>
#include <string>

#include "lib/run.h"
#include "shell/app.h"

namespace {

void call(scorvel::shell::App& app, std::string name, std::function<void(bool, const scorvel::shell::Json&)> then) {
  scorvel::shell::CommandCall call{.name = std::move(name),
                                   .args = scorvel::shell::Json::object(),
                                   .window_label = "overlay",
                                   .reply = scorvel::shell::Reply::to(std::move(then)),
                                   .app = &app};
  app.post_to_ui([&app, call = std::move(call)]() mutable { app.dispatch(std::move(call), true); });
}

void adjust_updates(scorvel::lib::RunOptions& options) {
  const char* endpoint = std::getenv("SCORVEL_TEST_UPDATE_ENDPOINT");
  if (!endpoint) return;
  options.adjust_updater = [endpoint = std::string(endpoint)](scorvel::lib::UpdaterSettings& settings) {
    settings.endpoint = endpoint;
    if (const char* ca = std::getenv("SCORVEL_TEST_UPDATE_CA")) settings.limits.ca_file = ca;
    if (const char* key = std::getenv("SCORVEL_TEST_UPDATE_PUBKEY")) settings.pubkey = key;
  };
  const char* now = std::getenv("SCORVEL_TEST_UPDATE_NOW");
  if (!now || std::strcmp(now, "1") != 0) return;
  // Once: the restarted image inherits the environment.
  setenv("SCORVEL_TEST_UPDATE_NOW", "done", 1);
  options.observe_run_event = [](scorvel::shell::App& app, const scorvel::shell::RunEvent& event) {
    if (event.kind != scorvel::shell::RunEventKind::Ready) return;
    call(app, "plugin:updater|check", [&app](bool ok, const scorvel::shell::Json& found) {
      if (!ok || found.is_null()) return;
      call(app, "plugin:updater|download_and_install", [&app](bool installed, const scorvel::shell::Json&) {
        if (installed) call(app, "plugin:process|restart", [](bool, const scorvel::shell::Json&) {});
      });
    });
  };
}

}  // namespace

void adjust_test_variant(scorvel::lib::RunOptions& options) {
  if (const char* limit = std::getenv("SCORVEL_TEST_QUIT_LIMIT_MS"); limit && std::atoi(limit) > 0)
    options.timings.console_quit_limit = std::chrono::milliseconds(std::atoi(limit));
  adjust_updates(options);
  const char* hang = std::getenv("SCORVEL_TEST_HANG_LOOP");
  if (!hang || std::strcmp(hang, "1") != 0) return;
  options.observe_run_event = [](scorvel::shell::App& app, const scorvel::shell::RunEvent& event) {
    if (event.kind != scorvel::shell::RunEventKind::Ready) return;
    app.post_to_ui([] {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
  };
}
