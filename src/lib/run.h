#pragma once
// The process entry's one call: assembles the application on the shell (plug-ins, the image
// scheme, managed state, handlers, the manifest) and runs the event loop to the end.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/lifecycle.h"
#include "lib/services.h"
#include "lib/updater_plugin.h"
#include "manifest/manifest_thread.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "single_instance/single_instance.h"

namespace scorvel::lib {

// The exit code of a start that stopped on a fatal fault (its text is on standard error).
inline constexpr int kFatalExitCode = 101;

struct RunOptions {
  platform::Platform platform;
  // This launch's arguments, the program first (handed to a running instance).
  std::vector<std::string> arguments;
  // Every one must be registered (the program's: program_services()); the start fails without.
  Services services;
  // Development aid: quit when the launcher that started the program goes away. Default: the
  // lifecycle's own watch of the development runner (quit.h).
  std::function<void(shell::App&)> watch_parent;
  LifecycleTimings timings;
  // Empty members take the defaults (threads, real sleep, _Exit).
  ProcessHooks process;
  // Default: diagnostics::init_logging.
  InitLogging init_logging;
  std::FILE* log_console = stdout;
  std::function<void()> install_library_log_bridge;
  // The manifest on its 8 MiB thread; tests may substitute the builder.
  manifest::ManifestBuilder build_manifest = manifest::build_context;
  single_instance::GuardTimeouts guard_timeouts;
  // Where the guard keeps its lines until logging starts; none: the process-wide one.
  single_instance::EarlyLog* guard_log = nullptr;
  // Where fatal texts go; default standard error.
  std::function<void(std::string_view)> error_output;
  // Notes each step of the assembly and of the set-up as it begins (tests).
  std::function<void(std::string_view)> trace;
  // Sees every run event after the program's own handler (tests).
  std::function<void(shell::App&, const shell::RunEvent&)> observe_run_event;
  // Test builds only: another update endpoint, key or certificate authority (a loopback server).
  std::function<void(UpdaterSettings&)> adjust_updater;
  // The shell's task runtime; default its thread pools.
  std::shared_ptr<shell::TaskRuntime> task_runtime;
};

// Returns the process's exit code: the loop's (0 after a quit), 0 or 1 for a second launch, 101
// after a fatal stop.
int run(RunOptions options);

}  // namespace scorvel::lib
