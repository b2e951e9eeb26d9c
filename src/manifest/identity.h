#pragma once
// Who the application is. The identifier names the per-user data folders and the single-instance
// objects; the version comes from the VERSION file through the build.

#include <string_view>

namespace scorvel::manifest {

inline constexpr std::string_view kProductName = "Scorvel";
inline constexpr std::string_view kVersion = SCORVEL_VERSION;
inline constexpr std::string_view kIdentifier = "com.vumo.scorvel";

inline constexpr std::string_view kUpdateManifestPath = "/downloads/scorvel/latest.json";

}  // namespace scorvel::manifest
