#pragma once
// The desktop's light or dark preference, read the way the desktop publishes it: the settings
// portal's org.freedesktop.appearance color-scheme over D-Bus, else GNOME's GSettings key.

#include <cstdint>
#include <optional>
#include <string>

namespace scorvel::platform::linux_backend {

// The portal's value (0 no preference, 1 dark, 2 light), or none when no portal answered.
std::optional<std::uint32_t> portal_color_scheme();
// org.gnome.desktop.interface color-scheme ("default", "prefer-dark", "prefer-light"), or none
// when the schema or the key is not installed.
std::optional<std::string> gsettings_color_scheme();

// The light-theme flag as a registry value holds it: 1 light, 0 dark, none when the desktop
// states no preference. A portal preference wins; without one the GSettings key decides.
std::optional<std::uint32_t> light_theme_flag(std::optional<std::uint32_t> portal, std::optional<std::string> gsettings);

}  // namespace scorvel::platform::linux_backend
