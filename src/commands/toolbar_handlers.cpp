/*
 * Connects the toolbar calls to the functions of the overlay module. The handlers with arguments
 * give args::with a field table and a lambda that runs on the filled record. Once the overlay call
 * returns they answer null, so the answer carries nothing about what the overlay did.
 */
#include "commands/arguments.h"
#include "commands/handlers.h"
#include "config/app_config.h"
#include "overlay/placement.h"
#include "overlay/toolbar.h"

namespace scorvel::commands::handlers {

namespace {

struct VisibleArgs {
  bool visible = false;
};
constexpr std::tuple kVisibleFields{args::field("visible", &VisibleArgs::visible, args::boolean)};

using overlay::PopupRequest;
// These entries fill overlay::PopupRequest directly, with no argument struct in between, so a new
// member there needs an entry here to be settable by a call.
constexpr std::tuple kPopupFields{
    args::field("visible", &PopupRequest::visible, args::boolean),
    args::field("x", &PopupRequest::x, args::optional_number),
    args::field("y", &PopupRequest::y, args::optional_number),
    args::field("width", &PopupRequest::width, args::optional_number),
    args::field("height", &PopupRequest::height, args::optional_number),
};

struct PositionArgs {
  std::optional<config::ToolbarPositionConfig> position;
  bool standalone = false;
};
// The position goes through the config reader, so it may be an object or an array in field order,
// such as [10, 20] for left and top.
constexpr std::tuple kPositionFields{
    args::field("position", &PositionArgs::position, args::optional_record_of<config::toolbar_position_from_json>),
    args::field("standalone", &PositionArgs::standalone, args::boolean),
};

}  // namespace

CommandResult set_toolbar_visible(Invocation& in) {
  return args::with(in.call, kVisibleFields, [&](const VisibleArgs& a) {
    overlay::apply_toolbar_visibility(in.app, a.visible);
    return null_result();
  });
}

CommandResult set_toolbar_popup(Invocation& in) {
  return args::with(in.call, kPopupFields, [&](const PopupRequest& request) {
    overlay::position_toolbar_popup(in.app, request);
    return null_result();
  });
}

CommandResult raise_toolbar(Invocation& in) {
  overlay::raise_toolbar_above_overlay(in.app);
  return null_result();
}

CommandResult save_toolbar_position(Invocation& in) {
  // Taken by value so that the position can be moved out below.
  return args::with(in.call, kPositionFields, [&](PositionArgs a) {
    overlay::save_toolbar_position(in.app, std::move(a.position), a.standalone);
    return null_result();
  });
}

// The panel is a window of its own: the pointer over it is never over the overlay's page.
CommandResult is_pointer_over_toolbar_panel(Invocation&) { return shell::Json(false); }

}  // namespace scorvel::commands::handlers
