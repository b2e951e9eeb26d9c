#pragma once
// The program's one object of shared mutable state. Each part has its own lock, so a reader of
// the configuration never waits for a thread recording a diagnostic event. Every lock goes
// through lock_or_recover; a code path holds at most one of these locks at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "config/app_config.h"
#include "diagnostics/diagnostic_event.h"
#include "state/overlay_mode.h"
#include "util/guarded.h"

namespace scorvel::state {

struct AppState {
  Guarded<config::AppConfig> config;
  // Before this instant a loss of focus must not switch the overlay to click-through.
  Guarded<std::optional<std::chrono::steady_clock::time_point>> penetration_suppressed_until;
  Guarded<diagnostics::DiagnosticBuffers> diagnostics;
  Guarded<OverlayMode> overlay_mode{OverlayMode::Hidden};
  Guarded<bool> whiteboard_mode{false};
  // The texts the native side builds itself (tray, settings window title, dialogs) in Chinese:
  // decided at start-up, changed by save_locale, read when a text is built.
  std::atomic<bool> chinese_ui{false};
  // Grows while work a quit waits for moves on (the overlay page keeping its drawing, a snapshot
  // being written). The quit's watchdog holds a copy and spares a quit that still moves.
  std::shared_ptr<std::atomic<std::uint64_t>> quit_progress = std::make_shared<std::atomic<std::uint64_t>>(0);
  // How much longer than its limit a quit waits between two steps of that work: each step of a
  // large drawing (its text, the message carrying it, its parsing) takes longer than the limit.
  std::shared_ptr<std::atomic<std::int64_t>> quit_allowance_ms = std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace scorvel::state
