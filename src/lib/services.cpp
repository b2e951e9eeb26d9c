#include "lib/services.h"

#include <fmt/format.h>

namespace scorvel::lib {

std::optional<std::string> unregistered_service(const Services& services) {
  const std::pair<bool, const char*> registered[] = {
      {services.overlay != nullptr, "lib::OverlayPort"},
      {services.shortcuts != nullptr, "lib::ShortcutsPort"},
      {services.capture != nullptr, "lib::CapturePort"},
      {services.settings != nullptr, "lib::SettingsPort"},
      {services.overlay_neighbours != nullptr, "overlay::Neighbours"},
      {services.commands != nullptr, "commands::CommandServices"},
      {services.capture_neighbours != nullptr, "capture::CaptureNeighbours"},
  };
  for (const auto& [present, name] : registered)
    if (!present) return fmt::format("Service {} is not registered", name);
  return std::nullopt;
}

}  // namespace scorvel::lib
