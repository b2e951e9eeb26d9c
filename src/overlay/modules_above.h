#pragma once
// What the modules that build on the overlay (the pins) and the overlay itself ask of the modules
// above them: the follow, the shortcuts' Esc pass and the capture.
// The program registers one implementation as managed state; an application without it is a
// wiring fault.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "shell/app.h"

namespace scorvel::overlay {

class ModulesAbove {
 public:
  virtual ~ModulesAbove() = default;
  // Drawing ended: a pick or the following of another window ends with it (the overlay goes
  // back over its monitor, the drawing keeping its place).
  virtual void end_follow(shell::App& app) = 0;
  // One pass of the preserved layer's Esc synchronisation.
  virtual void sync_preserved_layer_escape(shell::App& app) = 0;
  // The running capture's generation; none while no capture runs.
  virtual std::optional<std::uint64_t> active_capture(shell::App& app) = 0;
  virtual void end_capture(shell::App& app, std::uint64_t generation, bool finish) = 0;
  // The overlay is about to show for drawing: a capture layer waiting unseen in its window goes.
  virtual void leave_capture_standby(shell::App& app) = 0;
};

// The registered implementation.
ModulesAbove& modules_above(shell::App& app);

// A capture is running.
bool capture_active(shell::App& app);

// Posts a pass of the preserved layer's Esc synchronisation to the UI thread; the caller never
// waits for it.
void start_escape_sync(shell::App& app);

}  // namespace scorvel::overlay
