// What the test variant of the program (scorvel-test) adds to it. With SCORVEL_TEST_HANG_LOOP=1
// the event loop hangs once the set-up is done, so that the quit watchdog can be seen at work.
// SCORVEL_TEST_QUIT_LIMIT_MS gives a console quit that long before the watchdog forces the exit:
// a loaded machine may take longer than the product's limit to quit in order, and a test that
// checks the order must not turn that into a failure.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lib/run.h"

void adjust_test_variant(scorvel::lib::RunOptions& options) {
  if (const char* limit = std::getenv("SCORVEL_TEST_QUIT_LIMIT_MS"); limit && std::atoi(limit) > 0)
    options.timings.console_quit_limit = std::chrono::milliseconds(std::atoi(limit));
  const char* hang = std::getenv("SCORVEL_TEST_HANG_LOOP");
  if (!hang || std::strcmp(hang, "1") != 0) return;
  options.observe_run_event = [](scorvel::shell::App& app, const scorvel::shell::RunEvent& event) {
    if (event.kind != scorvel::shell::RunEventKind::Ready) return;
    app.post_to_ui([] {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
  };
}
