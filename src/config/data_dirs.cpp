/*
 * Decides where the program's data lives and moves folders left under the former identifier. The
 * path functions first ask portable_root(), whose answer is settled on the first call and shared
 * by the whole process, and fall back to the user's application data folders. They only build
 * paths; prepare_portable_webview_dir() is the one that creates a folder.
 * migrate_legacy_identifier_dirs() has to run before anything creates the folder with the current
 * identifier, since an existing one blocks the move.
 */
#include "config/data_dirs.h"

#include <mutex>
#include <system_error>

#include "config/portable_root_cell.h"
#include "util/log.h"

namespace scorvel::config {
namespace fs = std::filesystem;

detail::PortableRootCell& detail::portable_root_cell() {
  static PortableRootCell cell;
  return cell;
}

namespace {

std::optional<fs::path> compute_portable_root(const platform::System& system) {
  auto exe = system.executable_path();
  if (!exe) return std::nullopt;
  fs::path parent = exe->parent_path();
  // An executable path without a folder would make the marker test depend on the working
  // directory.
  if (parent.empty()) return std::nullopt;
  std::error_code ec;
  auto status = fs::status(parent / kPortableMarker, ec);  // follows links
  // A folder with the marker's name does not count, and a failed lookup means not portable.
  if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;
  return parent;
}

fs::path portable_data(const fs::path& root) { return root / "data"; }

}  // namespace

const std::optional<fs::path>& portable_root(const platform::System& system) {
  auto& cell = detail::portable_root_cell();
  std::lock_guard lock(cell.mutex);
  // A separate flag is needed because an empty value is a valid result; without it a normal
  // installation would look for the marker on every call. The system passed in matters only on the
  // first call.
  if (!cell.computed) {
    cell.value = compute_portable_root(system);
    cell.computed = true;
  }
  // The value is settled once computed.
  return cell.value;
}

bool is_portable_mode(const platform::System& system) { return portable_root(system).has_value(); }

std::expected<fs::path, std::string> config_path(const platform::System& system,
                                                 std::string_view identifier) {
  if (const auto& root = portable_root(system)) return portable_data(*root) / kConfigFileName;
  auto roaming = system.known_folder(platform::KnownFolder::RoamingAppData);
  // The cause goes only to the debug log and the caller gets the fixed text; the two functions
  // below return the lookup's own error instead.
  if (!roaming) {
    log::debug(log::target::config, "Roaming folder lookup failed: {}", roaming.error());
    return std::unexpected(std::string(kConfigDirError));
  }
  return *roaming / identifier / kConfigFileName;
}

std::expected<fs::path, std::string> roaming_data_dir(const platform::System& system,
                                                      std::string_view name,
                                                      std::string_view identifier) {
  if (const auto& root = portable_root(system)) return portable_data(*root) / name;
  auto roaming = system.known_folder(platform::KnownFolder::RoamingAppData);
  if (!roaming) return std::unexpected(roaming.error());
  return *roaming / identifier / name;
}

std::expected<fs::path, std::string> log_dir_path(const platform::System& system,
                                                  std::string_view identifier) {
  if (const auto& root = portable_root(system)) return portable_data(*root) / "logs";
  auto local = system.known_folder(platform::KnownFolder::LocalAppData);
  if (!local) return std::unexpected(local.error());
  return *local / identifier / "logs" / "logs";
}

void migrate_legacy_identifier_dirs(const platform::System& system) {
  // The same bases as the program's own folders.
  for (auto folder : {platform::KnownFolder::RoamingAppData, platform::KnownFolder::LocalAppData}) {
    auto base = system.known_folder(folder);
    // An empty base would turn both names into paths relative to the working directory.
    if (!base || base->empty()) continue;
    fs::path old_dir = fs::path(*base) / kLegacyIdentifier;
    fs::path new_dir = fs::path(*base) / manifest::kIdentifier;
    std::error_code ec;
    if (!fs::is_directory(fs::status(old_dir, ec)) || ec) continue;
    // Any entry at the new name blocks the move, a dangling link included.
    auto existing = fs::symlink_status(new_dir, ec);
    // A missing entry is the wanted case and may be reported as this error; after any other error
    // it is unknown whether the name is free.
    if (ec && ec != std::errc::no_such_file_or_directory) continue;
    if (fs::exists(existing)) continue;
    fs::rename(old_dir, new_dir, ec);
    // The old folder then stays as it was, and the other base is still handled. Settings left in
    // it can still be found, as legacy_config_candidates() looks there too.
    if (ec) continue;
    log::info(log::target::config, "migrated legacy identifier dir {} -> {}", old_dir.string(),
              new_dir.string());
  }
}

std::optional<fs::path> prepare_portable_webview_dir(const platform::System& system) {
  const auto& root = portable_root(system);
  if (!root) return std::nullopt;
  fs::path dir = portable_data(*root) / "webview";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Also catches a plain file that already has this name.
  if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace scorvel::config
