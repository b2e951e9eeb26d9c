#pragma once
// Whole-file primitives for writes that must survive a crash: a file written and forced to the
// storage device, a file put in place of another in one step, a folder's entries forced to the
// device. Failures are the system's error numbers.

#include <expected>
#include <filesystem>
#include <string_view>

namespace scorvel::platform {

struct FileWriteFailure {
  bool opened = false;  // false: the file could not be opened (nothing was created or changed)
  int error = 0;
};

// Writes the whole text to `path` (created, or truncated when it exists) and forces it to the
// storage device before returning.
std::expected<void, FileWriteFailure> write_file_synced(const std::filesystem::path& path, std::string_view text);

// Puts `source` in place of `target` in one step: a reader sees the old file or the new one.
std::expected<void, int> replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Forces a folder's entries (a file just put in place there) to the storage device.
std::expected<void, int> sync_folder(const std::filesystem::path& folder);

// Removes a file; a missing one is no failure.
void remove_file(const std::filesystem::path& path);

}  // namespace scorvel::platform
