#pragma once
// The labels the program's windows are known by, for every module that finds a window by name.

#include <string_view>

namespace scorvel {

inline constexpr std::string_view kOverlayLabel = "overlay";
inline constexpr std::string_view kToolbarLabel = "toolbar";
inline constexpr std::string_view kSettingsLabel = "settings";
// Pin windows are "pin-" and the pin's number.
inline constexpr std::string_view kPinLabelPrefix = "pin-";

constexpr bool is_pin_label(std::string_view label) { return label.starts_with(kPinLabelPrefix); }

}  // namespace scorvel
