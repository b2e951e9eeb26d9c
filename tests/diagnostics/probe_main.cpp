// Runs the real log set-up and journal hydration against the Linux system facility, then records
// one event: what the set-up hook does for the diagnostics, without the rest of the program.

#include <cstdio>

#include "diagnostics/journal.h"
#include "diagnostics/log_setup.h"
#include "manifest/identity.h"
#include "platform/linux/glib_log.h"
#include "platform/linux/linux_platform.h"

int main() {
  using namespace scorvel;
  platform::linux_backend::LinuxPlatform linux_platform{std::string(manifest::kIdentifier),
                                                        std::string(manifest::kProductName)};
  const auto platform = linux_platform.view();
  Guarded<diagnostics::DiagnosticBuffers> events;

  auto guard = diagnostics::init_logging(
      {platform.system, platform.clock, stdout, platform::linux_backend::install_glib_log_bridge});
  if (!guard) {
    std::fprintf(stderr, "Failed to setup app: %s\n", guard.error().display().c_str());
    return 1;
  }
  diagnostics::hydrate_diagnostic_journal(events);
  diagnostics::record_diagnostic_event(events, "session", "diagnostics probe", nlohmann::json{{"reason", "probe"}});
  const auto summary = diagnostics::summarize_diagnostics(*lock_or_recover(events));
  log::info(log::target::diagnostics, "Diagnostic events held: {}", summary.total);
  (*guard)->drain(std::chrono::milliseconds(1000));
  return 0;
}
