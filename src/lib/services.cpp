/*
 * Turns the first service pointer left null into an error that names its interface, so a start can
 * stop with a readable reason.
 */
#include "lib/services.h"

#include <fmt/format.h>

namespace scorvel::lib {

std::optional<std::string> unregistered_service(const Services& services) {
  const std::pair<bool, const char*> registered[] = {
      {services.modules_above != nullptr, "overlay::ModulesAbove"},
      {services.settings_and_tray != nullptr, "commands::SettingsAndTray"},
      {services.capture_settings_window != nullptr, "capture::SettingsWindowPort"},
  };
  // Table order decides: with several missing, only the first is named.
  for (const auto& [present, name] : registered)
    if (!present) return fmt::format("Service {} is not registered", name);
  return std::nullopt;
}

}  // namespace scorvel::lib
