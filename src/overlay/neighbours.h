#pragma once
// What the overlay and the shortcuts use of the modules above them (the toolbar window, the
// capture, the pins) and of the shortcuts' Esc pass. The application manages one record, wired
// from its lifecycle services; a member left empty does nothing.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "shell/app.h"

namespace scorvel::overlay {

struct Neighbours {
  // Creates the toolbar window when missing; shows it (on top) or hides it.
  std::function<void(shell::App&, bool visible)> apply_toolbar_visibility;
  // While another window is followed: the overlay back onto it.
  std::function<void(shell::App&)> reapply_follow_rect;
  // One pass of the preserved layer's Esc synchronisation.
  std::function<void(shell::App&)> sync_preserved_layer_escape;
  // The running capture's generation; none while no capture runs.
  std::function<std::optional<std::uint64_t>(shell::App&)> active_capture;
  std::function<void(shell::App&, std::uint64_t generation, bool finish)> end_capture;
  std::function<std::expected<void, std::string>(shell::App&, std::chrono::milliseconds delay)> request_screenshot;
  std::function<void(shell::App&)> pin_from_clipboard;
  std::function<void(shell::App&, const std::string& label)> close_pin_window;
};

// The managed record, or an empty one.
const Neighbours& neighbours(shell::App& app);

// Calls `member` when it is plugged in.
template <typename F, typename... Args>
void call_neighbour(const F& member, Args&&... args) {
  if (member) member(std::forward<Args>(args)...);
}

// A capture is running.
bool capture_active(shell::App& app);

// Starts a pass of the preserved layer's Esc synchronisation on the task runtime; the caller
// never waits for it.
void start_escape_sync(shell::App& app);

}  // namespace scorvel::overlay
