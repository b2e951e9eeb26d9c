/*
 * Fills the lifecycle's table of callbacks with the overlay's functions, so that the lifecycle can
 * call them through the table; slots not assigned here keep their earlier value.
 */
#include "overlay/lifecycle_plug.h"

#include "overlay/modes.h"
#include "overlay/placement.h"

namespace scorvel::overlay {

void plug_into(lib::LifecycleServices& services) {
  services.make_overlay_tool_window = make_overlay_tool_window;
  services.fit_overlay_to_cursor_monitor = fit_overlay_to_cursor_monitor;
  services.reapply_overlay_transparency = reapply_overlay_transparency;
  services.release_cursor_clip = release_cursor_clip;
  services.toggle_drawing_mode = toggle_drawing_mode;
  services.on_overlay_focus_lost = on_overlay_focus_lost;
}

}  // namespace scorvel::overlay
