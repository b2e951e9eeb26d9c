#pragma once
// Where the program keeps its data: the portable "data" folder beside the executable when the
// marker file is there, else the user's application-data folders under the identifier.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/identity.h"
#include "platform/system.h"

namespace scorvel::config {

// The identifier before the current one (manifest::kIdentifier); its folders are moved over.
inline constexpr std::string_view kLegacyIdentifier = "com.qarpex.scorvel";
inline constexpr std::string_view kPortableMarker = "tindrelo.portable";
inline constexpr std::string_view kConfigFileName = "config.json";
// The text start-up stops with when the roaming folder cannot be looked up.
inline constexpr std::string_view kConfigDirError = "failed to get config dir";

// The folder of the executable when "tindrelo.portable" is a file (or a link to one) there.
// Computed on the first call and fixed for the life of the process.
const std::optional<std::filesystem::path>& portable_root(const platform::System& system);
bool is_portable_mode(const platform::System& system);

// ROOT/data/config.json, or ROAMING/<identifier>/config.json (looked up on every call). Fails
// with kConfigDirError when the roaming folder cannot be looked up.
std::expected<std::filesystem::path, std::string> config_path(
    const platform::System& system, std::string_view identifier = manifest::kIdentifier);

// ROOT/data/<name>, or ROAMING/<identifier>/<name> ("snapshots", "exports"). Not created here.
std::expected<std::filesystem::path, std::string> roaming_data_dir(
    const platform::System& system, std::string_view name,
    std::string_view identifier = manifest::kIdentifier);
// ROOT/data/logs, or LOCAL/<identifier>/logs/logs. Not created here.
std::expected<std::filesystem::path, std::string> log_dir_path(
    const platform::System& system, std::string_view identifier = manifest::kIdentifier);

// Moves com.qarpex.scorvel in the roaming and in the local application data folder (the bases of
// the program's own folders) to the current identifier when the new name is free. Every failure
// is silent.
void migrate_legacy_identifier_dirs(const platform::System& system);

// In portable mode creates ROOT/data/webview and returns it (the web views keep their profile
// there); none without a portable root or when it cannot be created.
std::optional<std::filesystem::path> prepare_portable_webview_dir(const platform::System& system);

}  // namespace scorvel::config
