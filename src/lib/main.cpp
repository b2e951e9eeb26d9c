// Process entry. The allocator is set before any thread starts, and the console signals are caught
// before anything else, so that one arriving during start-up ends the program in order once the
// set-up is done.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "diagnostics/journal.h"
#include "lib/program_services.h"
#include "lib/run.h"
#include "manifest/identity.h"
#include "platform/linux/allocator.h"
#include "platform/linux/console_control.h"
#include "platform/linux/glib_log.h"
#include "platform/linux/host.h"
#include "platform/linux/linux_platform.h"

#ifdef SCORVEL_TEST_VARIANT
// The test variant of the program adds what its tests need (tests/integration/test_variant.cpp).
void adjust_test_variant(scorvel::lib::RunOptions& options);
#endif

int main(int argc, char** argv) {
  scorvel::platform::linux_backend::tune_allocator();
  (void)scorvel::platform::linux_backend::catch_console_signals();

  scorvel::platform::linux_backend::LinuxPlatform platform{std::string(scorvel::manifest::kIdentifier),
                                                           std::string(scorvel::manifest::kProductName)};
  scorvel::lib::RunOptions options;
  options.platform = platform.view();
  options.arguments.assign(argv, argv + argc);
  options.install_library_log_bridge = scorvel::platform::linux_backend::install_glib_log_bridge;
  options.services = scorvel::lib::program_services();
#ifdef SCORVEL_TEST_VARIANT
  adjust_test_variant(options);
#endif
  const int code = scorvel::lib::run(std::move(options));

  // The application and its log are gone by now; the desktop's libraries need no orderly end.
  // The journal's last lines are still on their way to the file.
  (void)scorvel::diagnostics::flush_diagnostic_journal(std::chrono::seconds(2));
  std::fflush(nullptr);
  scorvel::platform::linux_backend::exec_pending_relaunch();
#ifdef __SANITIZE_ADDRESS__
  // _Exit skips the leak check a sanitizer build makes at exit: it is made here (a leak ends the
  // process with the sanitizer's exit code).
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}
