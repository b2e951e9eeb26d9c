#pragma once
// The lifecycle's own record, managed by the shell for the life of the application: its
// timings, how it starts threads and ends the process, and what it knows about the tray icon and
// a fatal stop during set-up.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/log_setup.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "shell/app.h"

namespace scorvel::lib {

struct LifecycleTimings {
  std::chrono::milliseconds tray_quit_limit{1500};
  std::chrono::milliseconds console_quit_limit{750};
  // Of a quit's limit, what the orderly exit keeps for itself once the overlay page has kept its
  // drawing; the page may take the rest.
  std::chrono::milliseconds quit_exit_reserve{250};
  // However long a quit keeps moving (a drawing of the largest size the pages can send being
  // kept), it ends after this.
  std::chrono::milliseconds quit_progress_cap{30000};
  // What a quit adds to its limit between two steps for each thousand points of the drawing the
  // overlay page keeps (10,000 strokes of 42 points: about 4 s; their longest step, the native
  // side reading the 13 MB message, took 0.9 s on a busy machine).
  std::chrono::milliseconds quit_allowance_per_1000_points{10};
  std::chrono::milliseconds tray_screenshot_delay{120};
  // An update installer downloaded this long ago or less is noted in the log.
  std::chrono::seconds recent_installer_age{1800};
  // The download folder of an install not touched for this long was left by one that was killed.
  std::chrono::seconds stale_download_age{600};
};

// How the lifecycle starts its threads, waits and ends the process; tests replace them.
struct ProcessHooks {
  // Starts a detached thread; `name` (empty: unnamed) goes to the operating system, cut to what it
  // allows. False when the thread cannot be started.
  std::function<bool(std::string name, std::function<void()> body)> start_thread;
  std::function<void(std::chrono::milliseconds)> sleep;
  // The monotonic time the sleeps are measured on.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Ends the process at once.
  std::function<void(int code)> exit_process;
};

// Threads through `system` (for their names), sleeps on `clock`, ends the process with _Exit
// after giving the log a moment to drain.
ProcessHooks default_process_hooks(platform::System* system, platform::Clock* clock);

// Where log set-up is done; tests hand in their own console stream.
using InitLogging = std::function<std::expected<std::shared_ptr<diagnostics::LogWriterGuard>, AppError>(
    const diagnostics::LogSetupOptions&)>;

struct Lifecycle {
  // Quits when the launcher that started the program goes away (development).
  std::function<void(shell::App&)> watch_parent;
  LifecycleTimings timings;
  ProcessHooks process;
  InitLogging init_logging;
  std::FILE* log_console = stdout;
  std::function<void()> install_library_log_bridge;
  // Called once logging is up: writes what was said before (the single-instance guard's lines).
  std::function<void()> start_early_log;
  // Notes each start-up step as it begins (tests).
  std::function<void(std::string_view)> trace;

  // Set by the set-up hook: the tray icon "main" exists, and its handlers are registered.
  std::atomic<bool> tray_exists{false};
  std::atomic<bool> tray_menu_handler{false};
  std::atomic<bool> tray_icon_handler{false};

  // A quit waiting for the overlay page to keep its drawing (UI thread only).
  struct QuitWait {
    bool waiting = false;
    shell::ListenerId listener = 0;
    platform::TimerId timer = 0;
    // The overlay page has held a drawing in this session: only then does a quit wait for it.
    bool drawing_seen = false;
    // The quit's progress at the last check, and how long it has waited so far.
    std::uint64_t progress_seen = 0;
    std::chrono::milliseconds waited{0};
    // The stretch the timer waits for, and when it was armed.
    std::chrono::milliseconds stretch{0};
    std::chrono::steady_clock::time_point armed_at{};
  } quit_wait;

  // A set-up failure that stops the program with its own text (not "Failed to setup app: ...").
  std::optional<std::string> fatal_stop;
  std::shared_ptr<diagnostics::LogWriterGuard> log_guard;


  void step(std::string_view name) const {
    if (trace) trace(name);
  }
};

// The lifecycle record of `app` (managed by run).
Lifecycle& lifecycle(shell::App& app);

}  // namespace scorvel::lib
