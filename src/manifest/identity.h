#pragma once
// Who the application is. The identifier names the per-user data folders and the single-instance
// objects; the version comes from the VERSION file through the build.

#include <string_view>

namespace scorvel::manifest {

inline constexpr std::string_view kProductName = "Scorvel";
inline constexpr std::string_view kVersion = SCORVEL_VERSION;
inline constexpr std::string_view kIdentifier = "com.vumo.scorvel";

// The window the manifest creates (the manifest sits below state/, whose window_labels.h holds
// the same label for the modules above).
inline constexpr std::string_view kOverlayLabel = "overlay";

inline constexpr std::string_view kUpdateManifestPath = "/downloads/scorvel/latest.json";

}  // namespace scorvel::manifest
