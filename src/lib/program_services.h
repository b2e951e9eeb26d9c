#pragma once
// The real program's services: each built module's functions in their places. Every member is
// set, except the lifecycle's `watch_parent` (it has a default of its own).

#include <memory>

#include "capture/capture_context.h"
#include "commands/services.h"
#include "lib/services.h"
#include "overlay/neighbours.h"

namespace scorvel::lib {

LifecycleServices program_services();
// What the capture asks of the pins and the settings window.
std::shared_ptr<capture::CaptureNeighbours> program_capture_neighbours();
// What the overlay and the shortcuts ask of the toolbar, the capture, the pins and the Esc pass.
std::shared_ptr<overlay::Neighbours> program_overlay_neighbours();
// What the commands ask of the toolbar, the settings window, the theme and the tray.
std::shared_ptr<commands::CommandServices> program_command_services();

}  // namespace scorvel::lib
