#pragma once
// Whole files written so that they survive a crash or power loss: the text is forced to the
// device before anyone relies on it, and a replaced file is swapped in by one rename, so a reader
// sees the old text or the new one, never a part of it. The policy (temporary name, clean-up,
// what counts as failure) is here; the system calls are the file facility's (platform/file.h).

#include <expected>
#include <filesystem>
#include <string_view>

#include "util/app_error.h"

namespace scorvel::durable {

// Writes the whole text to `path` (created, or truncated when it exists) and forces it to the
// storage device before returning.
std::expected<void, IoError> write_synced(const std::filesystem::path& path, std::string_view text);

// Forces a folder's entries (a rename just made in it) to the storage device.
std::expected<void, IoError> sync_folder(const std::filesystem::path& folder);

struct ReplaceOptions {
  // Where the text is written first; empty: the target's name with ".tmp" added.
  std::filesystem::path temporary;
  // Leaves a temporary file that could not be written or renamed where it is (else it is removed).
  bool keep_failed_temporary = false;
  // Log target under which a folder that could not be synced is noted at DEBUG; empty: not noted.
  std::string_view log_target;
};

// Replaces `path` whole: the text goes to the temporary file, is synced, is renamed over `path`,
// and the folder is synced. On failure `path` is left as it was. A folder that cannot be synced
// after the rename is no failure: the new file is in place, only its durability is weaker.
std::expected<void, IoError> replace_file(const std::filesystem::path& path, std::string_view text,
                                          const ReplaceOptions& options = {});

}  // namespace scorvel::durable
