// What the test variant of the program (scorvel-test) adds to it. With SCORVEL_TEST_HANG_LOOP=1
// the event loop hangs once the set-up is done, so that the quit watchdog can be seen at work.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lib/run.h"

void adjust_test_variant(scorvel::lib::RunOptions& options) {
  const char* hang = std::getenv("SCORVEL_TEST_HANG_LOOP");
  if (!hang || std::strcmp(hang, "1") != 0) return;
  options.observe_run_event = [](scorvel::shell::App& app, const scorvel::shell::RunEvent& event) {
    if (event.kind != scorvel::shell::RunEventKind::Ready) return;
    app.post_to_ui([] {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
  };
}
