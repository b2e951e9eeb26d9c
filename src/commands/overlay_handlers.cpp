/*
 * Turns the overlay page's commands into calls on the overlay module. Commands without arguments
 * go through the run template, and the others decode a small struct with args::with before they
 * act. Operations that return nothing are answered with null, and the two placement queries return
 * the overlay module's value as the answer. The whiteboard flag is the exception: it is written
 * straight into the shared app state, under its lock.
 */
#include "commands/arguments.h"
#include "commands/handlers.h"
#include "overlay/modes.h"
#include "overlay/placement.h"
#include "overlay/pointer_picture.h"

namespace scorvel::commands::handlers {

namespace {

// A command without arguments that runs one overlay operation and answers null.
template <void (*Operation)(shell::App&)>
CommandResult run(Invocation& in) {
  // The operation is a template argument, so each command gets its own instance. It must return
  // void, which leaves it no error to report; one that can fail needs a handler built on done
  // instead.
  Operation(in.app);
  return null_result();
}

// The duration may be absent; no default is filled in here, and suppress_penetration receives the
// empty value.
struct DurationArgs {
  std::optional<std::uint64_t> duration_ms;
};
constexpr std::tuple kDurationFields{args::field("durationMs", &DurationArgs::duration_ms, args::optional_unsigned64)};

// One struct serves two commands whose pages use different keys for the flag, "active" and
// "ignore", hence the two field tuples below.
struct FlagArgs {
  bool on = false;
};
constexpr std::tuple kWhiteboardFields{args::field("active", &FlagArgs::on, args::boolean)};
constexpr std::tuple kIgnoreFields{args::field("ignore", &FlagArgs::on, args::boolean)};

// The picture is decoded in full by read_pointer_picture before the handler body runs, so a
// malformed one is rejected while the current pointer is still untouched.
struct PictureArgs {
  std::optional<platform::PointerPicture> picture;
};
constexpr std::tuple kPictureFields{
    args::field("picture", &PictureArgs::picture, args::optional_record_of<overlay::read_pointer_picture>)};

}  // namespace

CommandResult exit_drawing(Invocation& in) { return run<overlay::exit_drawing_mode>(in); }
// The command and the operation are named from opposite sides: leaving penetration mode means
// resuming drawing.
CommandResult exit_penetration_mode(Invocation& in) { return run<overlay::resume_drawing_mode>(in); }
CommandResult enter_penetration_mode(Invocation& in) { return run<overlay::start_penetration_mode>(in); }
CommandResult toggle_penetration_mode(Invocation& in) { return run<overlay::toggle_penetration>(in); }
CommandResult focus_overlay(Invocation& in) { return run<overlay::focus_overlay>(in); }

CommandResult suppress_penetration(Invocation& in) {
  return args::with(in.call, kDurationFields, [&](const DurationArgs& a) {
    overlay::suppress_penetration(in.app, a.duration_ms);
    return null_result();
  });
}

// The overlay page reports whether it shows the whiteboard; click-through stays off meanwhile.
CommandResult set_whiteboard_mode(Invocation& in) {
  // The lock is held only for this one assignment. Diagnostics reports are given the same flag as
  // one of their sources, so it has to be written under the lock.
  return args::with(in.call, kWhiteboardFields, [&](const FlagArgs& active) {
    *lock_or_recover(in.app_state().whiteboard_mode) = active.on;
    return null_result();
  });
}

CommandResult set_overlay_ignore_cursor_events(Invocation& in) {
  return args::with(in.call, kIgnoreFields, [&](const FlagArgs& ignore) {
    overlay::set_overlay_ignore_cursor_events(in.app, ignore.on);
    return null_result();
  });
}

// The overlay page's tool cursor, made once into the overlay window's pointer; null takes it away.
CommandResult set_overlay_pointer_picture(Invocation& in) {
  return args::with(in.call, kPictureFields, [&](PictureArgs a) {
    // The picture is moved along rather than copied, which is why this handler takes its arguments
    // by value.
    overlay::set_overlay_pointer_picture(in.app, std::move(a.picture));
    return null_result();
  });
}

CommandResult get_overlay_pointer_position(Invocation& in) { return overlay::overlay_pointer_position(in.app); }

CommandResult get_overlay_monitor_logical_bounds(Invocation& in) {
  return overlay::overlay_monitor_logical_bounds_json(in.app);
}

}  // namespace scorvel::commands::handlers
