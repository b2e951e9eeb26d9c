#pragma once
// The interfaces the lower modules declare for what they need of the modules above them (the
// overlay of the capture, pins and follow; the commands and the capture of the settings window
// and tray): the program's services. lib/program_services.cpp implements each once, and a start
// with one left unregistered fails. The lifecycle itself calls the modules below it directly.

#include <memory>
#include <optional>
#include <string>

#include "capture/capture_context.h"
#include "commands/services.h"
#include "overlay/modules_above.h"

namespace scorvel::lib {

// Every interface the lower modules declare, each with its one implementation.
struct Services {
  std::shared_ptr<overlay::ModulesAbove> modules_above;
  std::shared_ptr<commands::SettingsAndTray> settings_and_tray;
  std::shared_ptr<capture::SettingsWindowPort> capture_settings_window;
};

// The error a start stops with when a service is left unregistered; none when every one is.
std::optional<std::string> unregistered_service(const Services& services);

}  // namespace scorvel::lib
