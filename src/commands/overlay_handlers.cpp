#include "commands/arguments.h"
#include "commands/handlers.h"

namespace scorvel::commands::handlers {

// The overlay page reports whether it shows the whiteboard; click-through stays off meanwhile.
CommandResult set_whiteboard_mode(Invocation& in) {
  auto active = args::boolean(in.call, "active");
  if (!active) return std::unexpected(std::move(active.error()));
  *lock_or_recover(in.app_state().whiteboard_mode) = *active;
  return null_result();
}

}  // namespace scorvel::commands::handlers
