/*
 * Gives the file facility's calls one error type, IoError, and puts them in the order a whole-file
 * swap needs. No state is kept between calls.
 */
#include "platform/durable_file.h"

#include "platform/file.h"
#include "util/log.h"

namespace scorvel::durable {

namespace fs = std::filesystem;

std::expected<void, IoError> write_synced(const fs::path& path, std::string_view text) {
  if (auto written = platform::write_file_synced(path, text); !written) {
    return std::unexpected(IoError::from_errno(written.error().error));
  }
  return {};
}

std::expected<void, IoError> sync_folder(const fs::path& folder) {
  if (auto synced = platform::sync_folder(folder); !synced) return std::unexpected(IoError::from_errno(synced.error()));
  return {};
}

std::expected<void, IoError> replace_file(const fs::path& path, std::string_view text, const ReplaceOptions& options) {
  fs::path temporary = options.temporary;
  if (temporary.empty()) {
    // `a/settings.json` gives `a/settings.json.tmp`: in the same folder, so the rename stays
    // within one file system.
    temporary = path;
    temporary += ".tmp";
  }
  // A temporary that could not even be opened is not ours to remove.
  auto fail = [&](int err, bool ours) -> std::expected<void, IoError> {
    if (ours && !options.keep_failed_temporary) platform::remove_file(temporary);
    return std::unexpected(IoError::from_errno(err));
  };
  if (auto written = platform::write_file_synced(temporary, text); !written) {
    return fail(written.error().error, written.error().opened);
  }
  // The temporary was opened and written by now, so a failed rename counts it as ours to remove.
  if (auto replaced = platform::replace_file(temporary, path); !replaced) return fail(replaced.error(), true);
  // The target already holds the new text here, so an error would wrongly tell the caller that the
  // old text remained.
  if (!platform::sync_folder(path.parent_path()) && !options.log_target.empty()) {
    log::debug(options.log_target, "Failed to sync folder {}", path.parent_path().string());
  }
  return {};
}

}  // namespace scorvel::durable
