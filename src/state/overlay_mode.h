/*
 * Maps each overlay mode to the text the pages see and back, with both directions built on the one
 * switch.
 */
#pragma once
// The overlay's mode: one byte, and its name as the pages see it ("overlay-mode-changed").

#include <cstdint>
#include <optional>
#include <string_view>

namespace scorvel::state {

enum class OverlayMode : std::uint8_t { Hidden = 0, Drawing = 1, ClickThrough = 2, Preserved = 3 };

constexpr std::string_view overlay_mode_name(OverlayMode mode) {
  switch (mode) {
    case OverlayMode::Hidden: return "hidden";
    case OverlayMode::Drawing: return "drawing";
    // The text differs from the enumerator: ClickThrough travels as "penetration".
    case OverlayMode::ClickThrough: return "penetration";
    case OverlayMode::Preserved: return "preserved";
  }
  return "hidden";
}

constexpr std::optional<OverlayMode> overlay_mode_from_name(std::string_view name) {
  // A mode left out of this list would have a name that never parses back.
  for (auto mode : {OverlayMode::Hidden, OverlayMode::Drawing, OverlayMode::ClickThrough,
                    OverlayMode::Preserved}) {
    if (overlay_mode_name(mode) == name) return mode;
  }
  return std::nullopt;
}

}  // namespace scorvel::state
