#pragma once
// The orderly end of the program: every quit (tray, console) releases what the program holds
// system-wide, asks the loop to end and arms a watchdog that ends the process if that hangs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "lib/lifecycle.h"
#include "shell/app.h"

namespace scorvel::lib {

// Before the windows close, the overlay page is told the program is quitting and keeps a drawing
// it still shows as an automatic snapshot, as hiding it does; it answers with kDrawingKeptEvent.
inline constexpr std::string_view kQuittingEvent = "scorvel:quitting";
inline constexpr std::string_view kDrawingKeptEvent = "scorvel:drawing-kept";
// Sent by the overlay page at each step while it keeps its drawing: a large drawing takes longer
// than a quit's limit, and a quit that still moves is not cut short.
inline constexpr std::string_view kKeepingDrawingEvent = "scorvel:keeping-drawing";
// What tells the native side the overlay page may hold a drawing: its state, sent whenever it
// changes while it is shown (what it can undo or clear), and a snapshot restored into it.
inline constexpr std::string_view kOverlayStateSyncEvent = "overlay-state-sync";
inline constexpr std::string_view kRestoreSnapshotEvent = "scorvel:restore-snapshot";

// Callable from any thread. The loop ends once the overlay page has kept its drawing, or when it
// has not answered within `limit` less the exit's reserve and stood still since (its progress
// reports, the snapshot it sent being written); each further limit with progress extends the wait
// up to the lifecycle's progress cap. A page that says how large a drawing it keeps gets an
// allowance for that size added to each limit. The watchdog ends the process after a limit without progress. A page that never held a drawing in this session (see watch_overlay_drawing) and
// is not on the screen is not waited for: it has nothing to keep, and a page still busy loading
// would only delay the end.
void request_quit(shell::App& app, std::string_view reason, std::chrono::milliseconds limit);

// What moves a quit on (AppState::quit_progress); none for a quit nothing reports on.
using QuitProgress = std::shared_ptr<const std::atomic<std::uint64_t>>;
// What the quit adds to its limit between two steps (AppState::quit_allowance_ms), in ms.
using QuitAllowance = std::shared_ptr<const std::atomic<std::int64_t>>;

// The watchdog thread's body: after `limit` (plus the allowance at that time) without progress,
// or once `cap` is reached, a warning and the end of the process with code 0.
void quit_watchdog(std::chrono::milliseconds limit, const ProcessHooks& hooks, QuitProgress progress = nullptr,
                   std::chrono::milliseconds cap = std::chrono::milliseconds::zero(), QuitAllowance allowance = nullptr);

// Notes, from the page's own reports, once the overlay page may hold a drawing: something it can
// undo or clear, or a restored snapshot.
void watch_overlay_drawing(shell::App& app);

// Every console control event (SIGINT, SIGTERM, SIGHUP) quits with reason "console". A failure
// to install (no console) is ignored.
void install_console_handler(shell::App& app);

// The name our development runner (scripts/run) gives its process.
inline constexpr std::string_view kDevelopmentRunnerName = "dev-runner";

// Development aid: when the program's parent is the development runner (its name compared
// ignoring ASCII case), a thread "parent-watch" waits for the runner to end and then quits with
// reason "console"; a log line says the watch is armed. Anything else, or any failure on the way,
// leaves the watch unarmed, silently.
void watch_parent(shell::App& app);

// Hides the tray icon "main" when it exists; from another thread through the UI thread.
void hide_tray_icon(shell::App& app);

}  // namespace scorvel::lib
