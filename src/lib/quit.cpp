#include "lib/quit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "diagnostics/journal.h"
#include "overlay/modes.h"
#include "overlay/placement.h"
#include "shortcuts/global_shortcuts.h"
#include "state/app_state.h"
#include "state/window_labels.h"
#include "util/log.h"
#include "util/running_time.h"

namespace scorvel::lib {

ProcessHooks default_process_hooks(platform::System* system, platform::Clock* clock) {
  ProcessHooks hooks;
  hooks.start_thread = [system](std::string name, std::function<void()> body) {
    try {
      std::thread([system, name = std::move(name), body = std::move(body)] {
        if (system && !name.empty()) system->set_os_thread_name(name);
        body();
      }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  hooks.sleep = [clock](std::chrono::milliseconds duration) {
    if (clock) {
      clock->sleep_for(duration);
    } else {
      std::this_thread::sleep_for(duration);
    }
  };
  hooks.now = [clock] { return clock ? clock->now() : std::chrono::steady_clock::now(); };
  hooks.exit_process = [](int code) {
    // The log's and the journal's writer threads still run: give the last lines a moment to
    // reach their files.
    log::flush(200);
    (void)diagnostics::flush_diagnostic_journal(std::chrono::milliseconds(200));
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return hooks;
}

namespace {

// A limit and the allowance for the size of the drawing being kept.
std::chrono::milliseconds quit_stretch(std::chrono::milliseconds limit, const QuitAllowance& allowance) {
  return limit + std::chrono::milliseconds(allowance ? std::max<std::int64_t>(allowance->load(), 0) : 0);
}

}  // namespace

void quit_watchdog(std::chrono::milliseconds limit, const ProcessHooks& hooks, QuitProgress progress,
                   std::chrono::milliseconds cap, QuitAllowance allowance) {
  // One stretch of the time the program could run: a sleep the process spent stopped (a
  // debugger, a freezer) counts for nothing and is slept again, so a quit resumed after a stop
  // still has its whole limit to keep the drawing.
  const auto sleep_running = [&hooks](std::chrono::milliseconds stretch) {
    if (!hooks.now) return hooks.sleep(stretch);
    for (;;) {
      const auto start = hooks.now();
      hooks.sleep(stretch);
      if (running_time::counted(stretch, hooks.now() - start) == stretch) return;
    }
  };
  std::uint64_t seen = progress ? progress->load() : 0;
  auto waited = quit_stretch(limit, allowance);
  sleep_running(waited);
  // A quit that moved on within the last stretch (the page keeping a large drawing, a snapshot
  // being written) gets another, up to the cap; one that stood still for a whole stretch has hung.
  while (progress && waited < cap) {
    const std::uint64_t now = progress->load();
    if (now == seen) break;
    seen = now;
    const auto next = std::min(quit_stretch(limit, allowance), cap - waited);
    sleep_running(next);
    waited += next;
  }
  log::warn(log::target::lib, "Quit did not finish within {}ms; forcing process exit", limit.count());
  hooks.exit_process(0);
}

void hide_tray_icon(shell::App& app) {
  auto& lc = lifecycle(app);
  platform::Tray* tray = app.platform().tray;
  if (!tray || !lc.tray_exists) return;
  if (app.on_ui_thread()) {
    tray->set_visible(false);
  } else {
    app.post_to_ui([tray] { tray->set_visible(false); });
  }
}

namespace {

// UI thread: ends the loop once, whichever comes first: the page's answer or the time-out.
void finish_quit(shell::App& app) {
  auto& wait = lifecycle(app).quit_wait;
  if (!wait.waiting) return;
  wait.waiting = false;
  app.unlisten(wait.listener);
  if (wait.timer) app.cancel_timer(wait.timer);
  app.exit(0);
}

std::shared_ptr<std::atomic<std::uint64_t>> quit_progress(shell::App& app) {
  return app.state<state::AppState>().quit_progress;
}

// UI thread: at each bound, a page still moving (its progress reports, the snapshot it sent being
// written) is given another limit, up to the cap; a page that stood still is quit without.
void check_quit_wait(shell::App& app, std::chrono::milliseconds limit);

void arm_quit_wait(shell::App& app, std::chrono::milliseconds stretch, std::chrono::milliseconds limit) {
  auto& wait = lifecycle(app).quit_wait;
  wait.stretch = stretch;
  wait.armed_at = app.now();
  wait.timer = app.run_on_ui_after(stretch, [limit](shell::App& running) { check_quit_wait(running, limit); });
}

// UI thread: at each bound, a page still moving (its progress reports, the snapshot it sent being
// written) is given another limit, up to the cap; a page that stood still is quit without. A
// stretch the program spent stopped is waited again: the page had no time to keep anything.
void check_quit_wait(shell::App& app, std::chrono::milliseconds limit) {
  auto& lc = lifecycle(app);
  auto& wait = lc.quit_wait;
  if (!wait.waiting) return;
  wait.timer = 0;
  if (running_time::counted(wait.stretch, app.now() - wait.armed_at) != wait.stretch) {
    log::info(log::target::lib, "The program was stopped while the quit waited for the overlay page; waiting again");
    arm_quit_wait(app, wait.stretch, limit);
    if (wait.timer) return;
  }
  const std::uint64_t now = quit_progress(app)->load();
  const auto cap = lc.timings.quit_progress_cap;
  if (now != wait.progress_seen && wait.waited < cap) {
    const auto next = std::min(quit_stretch(limit, app.state<state::AppState>().quit_allowance_ms), cap - wait.waited);
    wait.progress_seen = now;
    wait.waited += next;
    arm_quit_wait(app, next, limit);
    if (wait.timer) return;
  }
  log::warn(log::target::lib, "The overlay page did not keep its drawing within {}ms; quitting without it",
            wait.waited.count());
  finish_quit(app);
}

// UI thread. A page that does not listen (not loaded yet, or gone) has no drawing to keep.
void keep_drawing_then_exit(shell::App& app, std::chrono::milliseconds limit) {
  auto& lc = lifecycle(app);
  auto& wait = lc.quit_wait;
  if (wait.waiting) return;  // an earlier quit already waits, within its own bound
  const auto bound = limit - lc.timings.quit_exit_reserve;
  wait.waiting = true;
  wait.timer = 0;
  wait.listener = app.listen(std::string(kDrawingKeptEvent), [&app](const shell::Json&) { finish_quit(app); });
  // While the overlay is on the screen the page may hold a stroke it has not reported yet (a quit
  // right after a release overtakes the page's report), so a shown overlay is always asked.
  if (!wait.drawing_seen && overlay::current_mode(app) == overlay::OverlayMode::Hidden) {
    log::debug(log::target::lib, "The overlay page never held a drawing: quitting without waiting for it");
    finish_quit(app);
    return;
  }
  if (bound <= std::chrono::milliseconds::zero() ||
      !app.emit_to_listening(kOverlayLabel, kQuittingEvent, shell::Json(nullptr))) {
    finish_quit(app);
    return;
  }
  wait.progress_seen = quit_progress(app)->load();
  wait.waited = bound;
  arm_quit_wait(app, bound, limit);
  // Without a scheduler no time-out would come: do not wait at all.
  if (!wait.timer) finish_quit(app);
}

}  // namespace

void request_quit(shell::App& app, std::string_view reason, std::chrono::milliseconds limit) {
  auto& lc = lifecycle(app);
  // The watchdog keeps its own copy of the hooks: it must work while everything else hangs or
  // is being torn down.
  auto armed = lc.process.start_thread(
      "tindrelo-quit-watchdog",
      [limit, hooks = lc.process, progress = quit_progress(app), cap = lc.timings.quit_progress_cap,
       allowance = app.state<state::AppState>().quit_allowance_ms] { quit_watchdog(limit, hooks, progress, cap, allowance); });
  if (!armed) log::warn(log::target::lib, "Failed to arm quit watchdog; relying on the graceful exit");

  diagnostics::record_diagnostic_event(app.state<state::AppState>().diagnostics, "session", "quit requested",
                                       nlohmann::json{{"reason", reason}});
  shortcuts::unregister_all_shortcuts(app);
  overlay::release_cursor_clip(app);
  hide_tray_icon(app);
  if (app.on_ui_thread()) {
    keep_drawing_then_exit(app, limit);
  } else {
    app.post_to_ui([&app, limit] { keep_drawing_then_exit(app, limit); });
  }
}

void watch_overlay_drawing(shell::App& app) {
  // Page events reach native listeners on the UI thread, which alone reads the record.
  app.listen(std::string(kOverlayStateSyncEvent), [&app](const shell::Json& state) {
    const auto flag = [&state](const char* name) {
      return state.is_object() && state.contains(name) && state[name].is_boolean() && state[name].get<bool>();
    };
    if (flag("canUndo") || flag("canClear") || flag("canRedo")) lifecycle(app).quit_wait.drawing_seen = true;
  });
  app.listen(std::string(kRestoreSnapshotEvent),
             [&app](const shell::Json&) { lifecycle(app).quit_wait.drawing_seen = true; });
  // Each step of the page's keeping (what it serialised, drew, sent) moves a quit on. A step that
  // gives the drawing's size in points makes the quit wait that much longer between steps.
  app.listen(std::string(kKeepingDrawingEvent), [&app](const shell::Json& step) {
    auto& state = app.state<state::AppState>();
    if (step.is_object() && step.contains("points") && step["points"].is_number_unsigned()) {
      const auto& timings = lifecycle(app).timings;
      const double points = std::min(step["points"].get<double>(), 1e9);
      const auto allowance = static_cast<std::int64_t>(
          std::min<double>(points / 1000.0 * static_cast<double>(timings.quit_allowance_per_1000_points.count()),
                           static_cast<double>(timings.quit_progress_cap.count())));
      state.quit_allowance_ms->store(std::max(state.quit_allowance_ms->load(), allowance));
    }
    state.quit_progress->fetch_add(1);
  });
}

namespace {

// A console quit from a thread of its own; nothing once the application is gone.
std::function<void()> console_quit(shell::App& app) {
  auto& lc = lifecycle(app);
  return [handle = app.handle(), limit = lc.timings.console_quit_limit] {
    if (auto lease = handle.lease()) request_quit(*lease, "console", limit);
  };
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void install_console_handler(shell::App& app) {
  platform::ConsoleControl* console = app.platform().console_control;
  if (!console) return;
  // No console to take events from: nothing to do, and nothing worth a log line.
  (void)console->install([quit = console_quit(app)](platform::ConsoleEvent) { quit(); });
}

void watch_parent(shell::App& app) {
  platform::System* system = app.platform().system;
  if (!system) return;
  auto parent = system->open_parent_process();
  if (!parent || !parent->wait_for_exit || !equal_ignoring_ascii_case(parent->name, kDevelopmentRunnerName)) return;
  const bool watching = lifecycle(app).process.start_thread(
      "parent-watch", [wait = std::move(parent->wait_for_exit), quit = console_quit(app)] {
        wait();
        quit();
      });
  if (watching) log::info(log::target::lib, "Quitting when the development runner (process {}) ends", parent->id);
}

}  // namespace scorvel::lib
