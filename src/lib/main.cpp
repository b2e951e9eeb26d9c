// Process entry. The console signals (SIGINT, SIGTERM, SIGHUP) are blocked in every thread, so
// that only the console-control thread takes them, through sigwait.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/program_services.h"
#include "lib/run.h"
#include "manifest/identity.h"
#include "platform/linux/console_control.h"
#include "platform/linux/glib_log.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  scorvel::platform::linux_backend::block_console_signals_in_every_thread(argv);

  scorvel::platform::linux_backend::LinuxPlatform platform{std::string(scorvel::manifest::kIdentifier),
                                                           std::string(scorvel::manifest::kProductName)};
  scorvel::lib::RunOptions options;
  options.platform = platform.view();
  options.arguments.assign(argv, argv + argc);
  options.install_library_log_bridge = scorvel::platform::linux_backend::install_glib_log_bridge;
  options.services = scorvel::lib::program_services();
  const int code = scorvel::lib::run(std::move(options));

  // The application and its log are gone by now; the desktop's libraries need no orderly end.
  std::fflush(nullptr);
  std::_Exit(code);
}
