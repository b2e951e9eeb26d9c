#include "commands/arguments.h"
#include "commands/handlers.h"
#include "overlay/modes.h"
#include "overlay/placement.h"

namespace scorvel::commands::handlers {

namespace {

// A command without arguments that runs one overlay operation and answers null.
template <void (*Operation)(shell::App&)>
CommandResult run(Invocation& in) {
  Operation(in.app);
  return null_result();
}

}  // namespace

CommandResult exit_drawing(Invocation& in) { return run<overlay::exit_drawing_mode>(in); }
CommandResult exit_penetration_mode(Invocation& in) { return run<overlay::resume_drawing_mode>(in); }
CommandResult enter_penetration_mode(Invocation& in) { return run<overlay::start_penetration_mode>(in); }
CommandResult toggle_penetration_mode(Invocation& in) { return run<overlay::toggle_penetration>(in); }
CommandResult focus_overlay(Invocation& in) { return run<overlay::focus_overlay>(in); }

CommandResult suppress_penetration(Invocation& in) {
  auto duration = args::optional_unsigned64(in.call, "durationMs");
  if (!duration) return std::unexpected(std::move(duration.error()));
  overlay::suppress_penetration(in.app, *duration);
  return null_result();
}

// The overlay page reports whether it shows the whiteboard; click-through stays off meanwhile.
CommandResult set_whiteboard_mode(Invocation& in) {
  auto active = args::boolean(in.call, "active");
  if (!active) return std::unexpected(std::move(active.error()));
  *lock_or_recover(in.app_state().whiteboard_mode) = *active;
  return null_result();
}

CommandResult set_overlay_ignore_cursor_events(Invocation& in) {
  auto ignore = args::boolean(in.call, "ignore");
  if (!ignore) return std::unexpected(std::move(ignore.error()));
  overlay::set_overlay_ignore_cursor_events(in.app, *ignore);
  return null_result();
}

CommandResult get_overlay_pointer_position(Invocation& in) { return overlay::overlay_pointer_position(in.app); }

CommandResult get_overlay_monitor_logical_bounds(Invocation& in) {
  return overlay::overlay_monitor_logical_bounds_json(in.app);
}

}  // namespace scorvel::commands::handlers
