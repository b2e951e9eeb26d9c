#include "commands/arguments.h"
#include "commands/handlers.h"
#include "config/app_config.h"
#include "overlay/placement.h"
#include "overlay/toolbar.h"

namespace scorvel::commands::handlers {

CommandResult set_toolbar_visible(Invocation& in) {
  auto visible = args::boolean(in.call, "visible");
  if (!visible) return std::unexpected(std::move(visible.error()));
  overlay::apply_toolbar_visibility(in.app, *visible);
  return null_result();
}

CommandResult set_toolbar_popup(Invocation& in) {
  overlay::PopupRequest request;
  auto visible = args::boolean(in.call, "visible");
  if (!visible) return std::unexpected(std::move(visible.error()));
  request.visible = *visible;
  for (auto [key, slot] : {std::pair{"x", &request.x}, std::pair{"y", &request.y}, std::pair{"width", &request.width},
                           std::pair{"height", &request.height}}) {
    auto value = args::optional_number(in.call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    *slot = *value;
  }
  overlay::position_toolbar_popup(in.app, request);
  return null_result();
}

CommandResult raise_toolbar(Invocation& in) {
  overlay::raise_toolbar_above_overlay(in.app);
  return null_result();
}

CommandResult save_toolbar_position(Invocation& in) {
  auto position = args::optional_record(in.call, "position", config::toolbar_position_from_json);
  if (!position) return std::unexpected(std::move(position.error()));
  auto standalone = args::boolean(in.call, "standalone");
  if (!standalone) return std::unexpected(std::move(standalone.error()));
  overlay::save_toolbar_position(in.app, std::move(*position), *standalone);
  return null_result();
}

// The panel is a window of its own: the pointer over it is never over the overlay's page.
CommandResult is_pointer_over_toolbar_panel(Invocation&) { return shell::Json(false); }

}  // namespace scorvel::commands::handlers
